#pragma once

// A small top-level window on an X server that keeps what is typed into it,
// standing for the spreadsheet a keyboard wedge types into.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <string>

namespace support {

/// A small top-level window that keeps what is typed into it.
class TextWindow {
  public:
    TextWindow(Display* d, const char* title, bool suite) : display_(d) {
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 160, 40, 1, 0, 0xFFFFFF);
        XStoreName(d, window_, title);
        if (suite) {
            markAsSuite();
        }
        XSelectInput(d, window_, KeyPressMask);
        XMapWindow(d, window_);
        XSync(d, False);
    }
    ~TextWindow() { destroy(); }
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    /// Gives it this process's id, as the suite's windows carry theirs.
    void markAsSuite() {
        const long pid = static_cast<long>(getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(display_, False);
    }
    void destroy() {
        if (window_ != 0) {
            XDestroyWindow(display_, window_);
            XSync(display_, False);
            window_ = 0;
        }
    }
    void focus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    Window id() const { return window_; }

    /// What was typed so far. The wedge has finished its requests when a
    /// send returns, so after one round trip every key event it made is here.
    std::string typed() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type != KeyPress) {
                continue;
            }
            char buffer[16] = {};
            KeySym symbol = NoSymbol;
            const int n = XLookupString(&e.xkey, buffer, sizeof buffer, &symbol, nullptr);
            if (symbol == XK_Down) {
                typed_ += "<Down>";
            } else {
                typed_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return typed_;
    }

  private:
    Display* display_;
    Window window_ = 0;
    std::string typed_;
};

}  // namespace support
