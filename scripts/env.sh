# Sourced by the entry points: build environment shared by every tree.
LUMBEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export LUMBEX_ROOT
# A fresh clone in another folder still hits the cache of earlier builds.
export CCACHE_BASEDIR="$LUMBEX_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
