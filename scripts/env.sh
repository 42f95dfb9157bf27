# Sourced by the entry points: build environment shared by every tree.
LUMBEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export LUMBEX_ROOT
# A fresh clone in another folder still hits the cache of earlier builds.
export CCACHE_BASEDIR="$LUMBEX_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Precompiled headers: the cache keeps them and the compilations that use
# them (otherwise every use of one would be a miss).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
