#include "platform/toolcontrol/keyboard_wedge.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>

namespace toolctl {

namespace {

// --- X errors: a window may vanish between any two requests --------------------

int trappedError = 0;

int recordError(Display*, XErrorEvent* e) {
    trappedError = e->error_code;
    return 0;
}

/// Collects the X errors of the requests made while it lives, instead of
/// letting Xlib end the program; the handler before it comes back after.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* d) : display_(d) {
        XSync(display_, False);
        trappedError = 0;
        previous_ = XSetErrorHandler(recordError);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    /// Whether any request so far failed.
    bool failed() {
        XSync(display_, False);
        return trappedError != 0;
    }

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

std::string directoryOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string exeOf(const std::string& proc) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(proc, error);
    return error ? std::string() : target.string();
}

// Keyboard scan codes (set 1, as the control's callers give them) of the keys
// the wedge can press.
std::optional<KeySym> keyOfScanCode(std::int32_t scanCode) {
    switch (scanCode) {
        case 208:
            return XK_Down;
        case 200:
            return XK_Up;
        case 203:
            return XK_Left;
        case 205:
            return XK_Right;
        case 28:
            return XK_Return;
        case 15:
            return XK_Tab;
        default:
            return std::nullopt;
    }
}

// The code points of a UTF-8 text; a broken sequence gives U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = b;
        if (b >= 0xF8 || (b >= 0x80 && b < 0xC0)) {
            extra = 99;  // not a lead byte
        } else if (b >= 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        }
        bool ok = extra != 99 && i + extra < text.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        i += ok ? extra + 1 : 1;
    }
    return out;
}

KeySym keysymOf(char32_t cp) {
    if (cp == '\n' || cp == '\r') {
        return XK_Return;
    }
    if (cp == '\t') {
        return XK_Tab;
    }
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<KeySym>(cp);
    }
    if (cp < 0x20 || cp == 0x7F) {
        return NoSymbol;
    }
    return static_cast<KeySym>(0x01000000 | cp);
}

}  // namespace

struct KeyboardWedge::Impl {
    Display* display = nullptr;
    Window root = 0;
    Window target = 0;
    std::string suiteDirectory;
    std::string hostName;
    Atom netWmPid = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;
    Atom netClientList = 0;
    Atom wmState = 0;

    ~Impl() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    std::optional<std::vector<unsigned char>> property(Window w, Atom name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        ErrorTrap trap(display);
        const int status = XGetWindowProperty(display, w, name, 0, 1 << 16, False, type, &actual,
                                              &format, &count, &after, &data);
        if (trap.failed() || status != Success || data == nullptr || actual == None) {
            if (data != nullptr) {
                XFree(data);
            }
            return std::nullopt;
        }
        const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        std::vector<unsigned char> bytes(data, data + count * unit);
        XFree(data);
        return bytes;
    }

    bool exists(Window w, XWindowAttributes* attributes = nullptr) {
        if (w == 0) {
            return false;
        }
        XWindowAttributes a{};
        ErrorTrap trap(display);
        const Status ok = XGetWindowAttributes(display, w, &a);
        if (trap.failed() || ok == 0) {
            return false;
        }
        if (attributes != nullptr) {
            *attributes = a;
        }
        return true;
    }

    std::string name(Window w) {
        if (auto utf8 = property(w, netWmName, utf8String); utf8 && !utf8->empty()) {
            return std::string(utf8->begin(), utf8->end());
        }
        if (auto plain = property(w, XA_WM_NAME, XA_STRING); plain && !plain->empty()) {
            return std::string(plain->begin(), plain->end());
        }
        return {};
    }

    bool isSuite(Window w) {
        const auto pid = property(w, netWmPid, XA_CARDINAL);
        if (!pid || pid->size() < sizeof(long)) {
            return false;  // nothing tells whose it is
        }
        long value = 0;
        std::memcpy(&value, pid->data(), sizeof value);
        if (auto machine = property(w, XA_WM_CLIENT_MACHINE, XA_STRING)) {
            const std::string host(machine->begin(), machine->end());
            if (!host.empty() && host != hostName) {
                return false;  // a process of another machine
            }
        }
        if (value == static_cast<long>(getpid())) {
            return true;
        }
        const std::string exe = exeOf("/proc/" + std::to_string(value) + "/exe");
        return !exe.empty() && directoryOf(exe) == suiteDirectory;
    }

    // The client windows on the screen: the window manager's list when there
    // is one, else the shown children of the root (and their children that
    // carry WM_STATE, when a manager without the list reparents them).
    std::vector<Window> clients() {
        std::vector<Window> out;
        if (auto list = property(root, netClientList, XA_WINDOW)) {
            for (std::size_t i = 0; i + sizeof(long) <= list->size(); i += sizeof(long)) {
                long w = 0;
                std::memcpy(&w, list->data() + i, sizeof w);
                out.push_back(static_cast<Window>(w));
            }
            return out;
        }
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        ErrorTrap trap(display);
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) {
            return out;
        }
        for (unsigned int i = 0; i < count; ++i) {
            const Window top = children[i];
            XWindowAttributes a{};
            if (!exists(top, &a) || a.map_state != IsViewable || a.override_redirect) {
                continue;
            }
            if (property(top, wmState, wmState) || !name(top).empty()) {
                out.push_back(top);
                continue;
            }
            Window* inner = nullptr;
            unsigned int innerCount = 0;
            if (XQueryTree(display, top, &rootReturn, &parent, &inner, &innerCount) != 0) {
                for (unsigned int k = 0; k < innerCount; ++k) {
                    if (property(inner[k], wmState, wmState)) {
                        out.push_back(inner[k]);
                    }
                }
                if (inner != nullptr) {
                    XFree(inner);
                }
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return out;
    }

    // Whether `w` is `ancestor` or lies inside it.
    bool within(Window ancestor, Window w) {
        ErrorTrap trap(display);
        for (int depth = 0; w != 0 && w != PointerRoot && depth < 64; ++depth) {
            if (w == ancestor) {
                return true;
            }
            if (w == root) {
                return false;
            }
            Window rootReturn = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, w, &rootReturn, &parent, &children, &count) == 0) {
                return false;
            }
            if (children != nullptr) {
                XFree(children);
            }
            w = parent;
        }
        return false;
    }

    /// Whether a send may go to the target now (Outcome::Sent when it may).
    Outcome ready() {
        if (target == 0) {
            return Outcome::NoTarget;
        }
        XWindowAttributes a{};
        if (!exists(target, &a) || a.map_state != IsViewable) {
            return Outcome::TargetGone;
        }
        if (isSuite(target)) {
            return Outcome::SuiteWindow;
        }
        if (modifierHeld()) {
            return Outcome::ModifierHeld;
        }
        return Outcome::Sent;
    }

    bool modifierHeld() {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (map == nullptr) {
            return false;
        }
        bool held = false;
        for (int i = 0; i < 8 * map->max_keypermod && !held; ++i) {
            const KeyCode code = map->modifiermap[i];
            held = code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
        }
        XFreeModifiermap(map);
        return held;
    }

    void tap(KeyCode code, bool shifted) {
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        if (shifted && shift != 0) {
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        }
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted && shift != 0) {
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        }
    }

    // Types one key symbol: from the keyboard map when it is on a key (with
    // Shift when it is that key's second symbol), else on a spare key code
    // mapped to it for the moment.
    bool type(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code != 0) {
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(display, code, 1, &per);
            int level = -1;
            for (int i = 0; syms != nullptr && i < per && i < 2; ++i) {
                if (syms[i] == symbol) {
                    level = i;
                    break;
                }
            }
            if (syms != nullptr) {
                XFree(syms);
            }
            if (level >= 0) {
                tap(code, level == 1);
                return true;
            }
        }
        int low = 0;
        int high = 0;
        XDisplayKeycodes(display, &low, &high);
        int per = 0;
        KeySym* all = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per);
        if (all == nullptr) {
            return false;
        }
        int spare = 0;
        for (int c = high; c >= low && spare == 0; --c) {
            bool empty = true;
            for (int i = 0; i < per; ++i) {
                empty = empty && all[(c - low) * per + i] == NoSymbol;
            }
            spare = empty ? c : 0;
        }
        XFree(all);
        if (spare == 0) {
            return false;
        }
        KeySym mapped[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, spare, 2, mapped, 1);
        XSync(display, False);
        tap(static_cast<KeyCode>(spare), false);
        XSync(display, False);
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, spare, 2, none, 1);
        XSync(display, False);
        return true;
    }
};

KeyboardWedge::KeyboardWedge() : KeyboardWedge(Options{}) {}

KeyboardWedge::KeyboardWedge(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->suiteDirectory = options.suiteDirectory.empty() ? directoryOf(exeOf("/proc/self/exe"))
                                                           : options.suiteDirectory;
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        impl_->hostName = host;
    }
    Display* d = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (d == nullptr) {
        return;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return;
    }
    impl_->display = d;
    impl_->root = DefaultRootWindow(d);
    impl_->netWmPid = XInternAtom(d, "_NET_WM_PID", False);
    impl_->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    impl_->utf8String = XInternAtom(d, "UTF8_STRING", False);
    impl_->netClientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
    impl_->wmState = XInternAtom(d, "WM_STATE", False);
}

KeyboardWedge::~KeyboardWedge() = default;

bool KeyboardWedge::connected() const {
    return impl_->display != nullptr;
}

bool KeyboardWedge::isSuiteWindow(std::uint64_t id) {
    return connected() && impl_->isSuite(static_cast<Window>(id));
}

std::string KeyboardWedge::target() {
    if (!connected() || impl_->target == 0) {
        return {};
    }
    if (!impl_->exists(impl_->target)) {
        impl_->target = 0;  // gone for good: window ids are not ours to keep
        return {};
    }
    return impl_->name(impl_->target);
}

std::vector<TargetChooser::Candidate> KeyboardWedge::candidates() {
    std::vector<Candidate> out;
    if (!connected()) {
        return out;
    }
    for (Window w : impl_->clients()) {
        XWindowAttributes a{};
        if (!impl_->exists(w, &a) || a.map_state != IsViewable || impl_->isSuite(w)) {
            continue;
        }
        std::string name = impl_->name(w);
        if (!name.empty()) {
            out.push_back({static_cast<std::uint64_t>(w), std::move(name)});
        }
    }
    return out;
}

bool KeyboardWedge::choose(std::uint64_t id) {
    const auto w = static_cast<Window>(id);
    if (!connected() || !impl_->exists(w) || impl_->isSuite(w)) {
        return false;
    }
    impl_->target = w;
    return true;
}

void KeyboardWedge::clearTarget() {
    impl_->target = 0;
}

std::uint64_t KeyboardWedge::chosen() const {
    return impl_->target;
}

namespace {

/// Gives the target the focus for one send and gives it back afterwards.
class FocusLease {
  public:
    FocusLease(Display* d, Window target) : display_(d) {
        XGetInputFocus(display_, &previous_, &revert_);
        if (previous_ == target) {
            return;
        }
        ErrorTrap trap(display_);
        XSetInputFocus(display_, target, RevertToParent, CurrentTime);
        moved_ = !trap.failed();
    }
    ~FocusLease() {
        if (moved_) {
            ErrorTrap trap(display_);
            XSetInputFocus(display_, previous_, revert_, CurrentTime);
        }
        XSync(display_, False);
    }
    FocusLease(const FocusLease&) = delete;
    FocusLease& operator=(const FocusLease&) = delete;
    /// The window with the focus now.
    Window focus() const {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display_, &w, &revert);
        return w;
    }

  private:
    Display* display_;
    Window previous_ = 0;
    int revert_ = RevertToParent;
    bool moved_ = false;
};

}  // namespace

Outcome KeyboardWedge::send(std::string_view text, Key key) {
    if (!connected()) {
        return Outcome::NoDisplay;
    }
    // Everything that can be known beforehand is checked before a key is typed.
    const auto press = keyOfScanCode(key.scanCode);
    if (!press) {
        return Outcome::NoKey;
    }
    std::vector<KeySym> symbols;
    for (char32_t cp : codePoints(text)) {
        const KeySym s = keysymOf(cp);
        if (s == NoSymbol) {
            return Outcome::NoKey;
        }
        symbols.push_back(s);
    }
    Impl& x = *impl_;
    if (const Outcome ready = x.ready(); ready != Outcome::Sent) {
        return ready;
    }
    FocusLease lease(x.display, x.target);
    const auto focused = [&] {
        const Window focus = lease.focus();
        return x.within(x.target, focus) && !x.isSuite(focus);
    };
    if (!focused()) {
        return Outcome::NoFocus;
    }
    for (KeySym s : symbols) {
        if (!x.type(s)) {
            XSync(x.display, False);
            return Outcome::Interrupted;
        }
    }
    XSync(x.display, False);
    // The key goes only where the whole text went, and never as Shift+Down.
    if (!focused() || x.modifierHeld()) {
        return Outcome::Interrupted;
    }
    const bool pressed = x.type(*press);
    XSync(x.display, False);
    return pressed ? Outcome::Sent : Outcome::Interrupted;
}

}  // namespace toolctl
