// Paints fixtures on an X display and reads it back, for the live desk tests. One command per line on
// standard input, one answer line on standard output ("ok ..." or "error <what>"):
//   fill X Y W H RRGGBB            a solid rectangle
//   two X Y W H RRGGBB RRGGBB      a checkerboard of two colours in 4-pixel cells
//   many X Y W H N                 vertical stripes of N distinct colours, 3 pixels wide
//   gradient X Y W H               red along x, green along y, blue constant
//   noise X Y W H SEED             a photo-like area: smooth waves with a little grain
//   copy SX SY W H DX DY           XCopyArea of the root window onto itself
//   dump PATH                      the root window as BGRX rows to PATH; answers "ok W H"
//   size                           "ok W H" of the root window now
//   window                         maps a focused input window over the whole screen
//   typed                          "ok xHEX PRESSES": the text its key presses gave (hex of the bytes)
//                                  and the count of button presses since the last call
//   pointer                        "ok X Y MASK" of the pointer on the root window
//   held                           "ok KEYS MASK": keys down and the button mask
//   clipboard                      "ok HEX" of the CLIPBOARD selection's text (empty when none)
// Usage: zentrova_deskpainter :N

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

Display* display = nullptr;
Window root = 0;
Window input = 0;
GC gc = nullptr;
std::string typedText;
int buttonPresses = 0;

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::uint32_t pixelOf(unsigned r, unsigned g, unsigned b) {
    return (std::uint32_t{r & 255} << 16) | (std::uint32_t{g & 255} << 8) | (b & 255);
}

/// Puts w × h pixels computed by `colour(x, y)` at (x0, y0) of the root window.
template <typename Colour>
void paint(int x0, int y0, int w, int h, Colour colour) {
    const int screen = DefaultScreen(display);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                colour(x, y);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, w * 4);
    // Through a pixmap, so the screen changes in one request and not in the bands Xlib cuts a large
    // image into.
    const Pixmap pixmap =
        XCreatePixmap(display, root, static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XCopyArea(display, pixmap, root, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), x0, y0);
    XFreePixmap(display, pixmap);
    image->data = nullptr; // the vector owns the pixels
    XDestroyImage(image);
    XSync(display, False);
}

void rootSize(int& w, int& h) {
    Window r;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display, root, &r, &x, &y, &width, &height, &border, &depth);
    w = static_cast<int>(width);
    h = static_cast<int>(height);
}

std::string dump(const std::string& path) {
    int w, h;
    rootSize(w, h);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image)
        return "error no image";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        XDestroyImage(image);
        return "error cannot write " + path;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            row[static_cast<std::size_t>(x) * 4 + 0] = static_cast<std::uint8_t>(p);
            row[static_cast<std::size_t>(x) * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
            row[static_cast<std::size_t>(x) * 4 + 2] = static_cast<std::uint8_t>(p >> 16);
            row[static_cast<std::size_t>(x) * 4 + 3] = 0;
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
    XDestroyImage(image);
    return "ok " + std::to_string(w) + " " + std::to_string(h);
}

void takeEvents() {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            char text[32];
            KeySym keysym;
            const int n = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            typedText.append(text, static_cast<std::size_t>(n > 0 ? n : 0));
        } else if (event.type == ButtonPress) {
            ++buttonPresses;
        }
    }
}

std::string clipboard() {
    if (!input)
        return "error no window";
    const Atom selection = XInternAtom(display, "CLIPBOARD", False);
    const Atom property = XInternAtom(display, "ZENTROVA_PAINTER_CLIP", False);
    XConvertSelection(display, selection, XA_STRING, property, input, CurrentTime);
    XFlush(display);
    for (int waited = 0; waited < 200; ++waited) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, input, SelectionNotify, &event)) {
            if (event.xselection.property == None)
                return "ok ";
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, input, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &items, &after, &data);
            std::string text(reinterpret_cast<char*>(data), data ? items : 0);
            if (data)
                XFree(data);
            return "ok " + hexOf(text);
        }
        struct timespec pause {
            0, 10'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return "error no answer";
}

std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    int x = 0, y = 0, w = 0, h = 0;
    if (command == "fill" || command == "two" || command == "many" || command == "gradient" ||
        command == "noise") {
        if (!(in >> x >> y >> w >> h) || w <= 0 || h <= 0)
            return "error bad rectangle";
    }
    if (command == "fill") {
        unsigned c = 0;
        in >> std::hex >> c;
        paint(x, y, w, h, [c](int, int) { return c; });
    } else if (command == "two") {
        unsigned a = 0, b = 0;
        in >> std::hex >> a >> b;
        paint(x, y, w, h, [a, b](int px, int py) { return ((px / 4) + (py / 4)) % 2 ? b : a; });
    } else if (command == "many") {
        int n = 0;
        in >> n;
        if (n <= 0)
            return "error bad count";
        paint(x, y, w, h, [n](int px, int) {
            const unsigned i = static_cast<unsigned>((px / 3) % n);
            return pixelOf(i * 37 + 20, 255 - i * 23, i * 71);
        });
    } else if (command == "gradient") {
        paint(x, y, w, h, [w, h](int px, int py) {
            return pixelOf(static_cast<unsigned>(px * 255 / std::max(1, w - 1)),
                           static_cast<unsigned>(py * 255 / std::max(1, h - 1)), 96);
        });
    } else if (command == "noise") {
        unsigned seed = 1;
        in >> seed;
        std::uint32_t state = seed * 2654435761u + 1;
        paint(x, y, w, h, [&state](int px, int py) {
            state = state * 1664525u + 1013904223u;
            const int grain = static_cast<int>(state >> 28) - 8;
            auto wave = [&](double fx, double fy, double phase) {
                const double v = 128 + 100 * std::sin(px * fx + py * fy + phase);
                return static_cast<unsigned>(std::clamp(static_cast<int>(v) + grain, 0, 255));
            };
            return pixelOf(wave(0.031, 0.017, 0), wave(0.013, 0.041, 1), wave(0.023, 0.029, 2));
        });
    } else if (command == "copy") {
        int dx = 0, dy = 0;
        if (!(in >> x >> y >> w >> h >> dx >> dy))
            return "error bad copy";
        XCopyArea(display, root, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), dx, dy);
        XSync(display, False);
    } else if (command == "dump") {
        std::string path;
        in >> path;
        return dump(path);
    } else if (command == "size") {
        rootSize(w, h);
        return "ok " + std::to_string(w) + " " + std::to_string(h);
    } else if (command == "window") {
        rootSize(w, h);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
        // An input-only window: it takes the keys and clicks and leaves the painted root visible.
        input = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0,
                              InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display, input);
        XSync(display, False);
        XSetInputFocus(display, input, RevertToParent, CurrentTime);
        XSync(display, False);
    } else if (command == "typed") {
        XSync(display, False);
        takeEvents();
        std::string answer = "ok x" + hexOf(typedText) + " " + std::to_string(buttonPresses);
        typedText.clear();
        buttonPresses = 0;
        return answer;
    } else if (command == "pointer") {
        Window r, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
        return "ok " + std::to_string(rx) + " " + std::to_string(ry) + " " +
               std::to_string(mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask));
    } else if (command == "held") {
        char keys[32];
        XQueryKeymap(display, keys);
        int down = 0;
        for (char byte : keys)
            down += __builtin_popcount(static_cast<unsigned char>(byte));
        Window r, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
        return "ok " + std::to_string(down) + " " +
               std::to_string(mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask));
    } else if (command == "clipboard") {
        return clipboard();
    } else {
        return "error unknown command " + command;
    }
    return "ok";
}

} // namespace

int main(int argc, char** argv) {
    display = XOpenDisplay(argc > 1 ? argv[1] : nullptr);
    if (!display) {
        std::cout << "error cannot open display" << std::endl;
        return 1;
    }
    root = DefaultRootWindow(display);
    gc = XCreateGC(display, root, 0, nullptr);
    XSetSubwindowMode(display, gc, IncludeInferiors);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << run(line) << std::endl;
    XCloseDisplay(display);
    return 0;
}
