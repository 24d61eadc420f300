/*
 * Finds, attaches and raises X11 windows through function pointers taken from libX11 at run time.
 * Each public function follows the same path: get the table, take the mutex, open a connection of
 * its own, check that a display was reached, then walk the client windows or send a request. The
 * table and the mutex are shared by the whole process, while a connection lasts for one call.
 * Window ids can go stale between requests, so the queries treat a failed request as an empty
 * answer.
 */
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrel::xwin {
namespace {

// The few libX11 entry points used, looked up once.
struct XLib {
  decltype(&::XOpenDisplay) openDisplay;
  decltype(&::XCloseDisplay) closeDisplay;
  decltype(&::XDefaultRootWindow) defaultRoot;
  decltype(&::XInternAtom) internAtom;
  decltype(&::XGetWindowProperty) getProperty;
  decltype(&::XFree) free;
  decltype(&::XQueryTree) queryTree;
  decltype(&::XGetClassHint) getClassHint;
  decltype(&::XGetWindowAttributes) getAttributes;
  decltype(&::XGetTransientForHint) getTransientFor;
  decltype(&::XSetTransientForHint) setTransientFor;
  decltype(&::XGetInputFocus) getInputFocus;
  decltype(&::XSetInputFocus) setInputFocus;
  decltype(&::XMapRaised) mapRaised;
  decltype(&::XSendEvent) sendEvent;
  decltype(&::XFlush) flush;
  decltype(&::XSync) sync;
  decltype(&::XSetErrorHandler) setErrorHandler;
};

// The symbol is cast to whatever type the field has, and nothing checks that the name and the
// field belong together: a wrong pairing would compile and then call a function with the wrong
// signature.
template <typename F>
bool bind(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(lib, name));
  return out != nullptr;
}

// The static is initialised once, even when several threads arrive together, and a failure is
// remembered as well: later calls get null without trying the library again.
const XLib* loadXLib() {
  static const std::optional<XLib> loaded = []() -> std::optional<XLib> {
    // Never closed: the functions stay in use for the life of the process.
    void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    XLib x{};
    // The chain stops at the first missing symbol, and one missing symbol gives up the whole
    // table, so callers test one pointer instead of each function.
    bool all = bind(lib, "XOpenDisplay", x.openDisplay) && bind(lib, "XCloseDisplay", x.closeDisplay) &&
               bind(lib, "XDefaultRootWindow", x.defaultRoot) && bind(lib, "XInternAtom", x.internAtom) &&
               bind(lib, "XGetWindowProperty", x.getProperty) && bind(lib, "XFree", x.free) &&
               bind(lib, "XQueryTree", x.queryTree) && bind(lib, "XGetClassHint", x.getClassHint) &&
               bind(lib, "XGetWindowAttributes", x.getAttributes) &&
               bind(lib, "XGetTransientForHint", x.getTransientFor) &&
               bind(lib, "XSetTransientForHint", x.setTransientFor) &&
               bind(lib, "XGetInputFocus", x.getInputFocus) && bind(lib, "XSetInputFocus", x.setInputFocus) &&
               bind(lib, "XMapRaised", x.mapRaised) && bind(lib, "XSendEvent", x.sendEvent) &&
               bind(lib, "XFlush", x.flush) && bind(lib, "XSync", x.sync) &&
               bind(lib, "XSetErrorHandler", x.setErrorHandler);
    if (!all) return std::nullopt;
    // A window may go away between two requests about it: the default handler would end the
    // host on that BadWindow.
    x.setErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    return x;
  }();
  return loaded ? &*loaded : nullptr;
}

// Public functions lock this before they build their Connection. Locals are destroyed in reverse
// order, so the display is closed before the next thread gets in.
std::mutex& xMutex() {
  static std::mutex mu;
  return mu;
}

// One connection for one call, closed on every way out.
class Connection {
public:
  // dpy_ stays null when DISPLAY is unset or empty, or when the display cannot be opened. The
  // other methods hand it to Xlib unchecked, so get() must be tested before they are used.
  explicit Connection(const XLib& x) : x_(x) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) dpy_ = x_.openDisplay(display);
  }
  ~Connection() {
    if (dpy_) x_.closeDisplay(dpy_);
  }
  // A copy would close the same display twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ::Display* get() const { return dpy_; }
  ::Window root() const { return x_.defaultRoot(dpy_); }
  // False asks the server to create the atom if it does not exist yet.
  Atom atom(const char* name) const { return x_.internAtom(dpy_, name, False); }

  // The window ids of a property of type WINDOW (a list, or one).
  std::vector<::Window> windowsProperty(::Window w, const char* name) const {
    std::vector<::Window> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units: at most 4096 ids are read, and a longer list is cut
    // there.
    if (x_.getProperty(dpy_, w, atom(name), 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      // A property of another type still gives Success, so the type and format are checked before
      // the data is read as ids.
      if (type == XA_WINDOW && format == 32) {
        auto* ids = reinterpret_cast<unsigned long*>(data);  // 32-bit items arrive as longs
        out.assign(ids, ids + count);
      }
      x_.free(data);
    }
    return out;
  }

  // A CARDINAL property's first value; -1 when the window has none.
  long cardinal(::Window w, const char* name) const {
    long out = -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (x_.getProperty(dpy_, w, atom(name), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (type == XA_CARDINAL && format == 32 && count == 1) out = *reinterpret_cast<long*>(data);
      x_.free(data);
    }
    return out;
  }

  // Reads up to 1024 units of 32 bits, that is 4096 bytes of text. A missing property or one of
  // another type than `wanted` gives an empty string.
  std::string textProperty(::Window w, Atom name, Atom wanted) const {
    std::string out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (x_.getProperty(dpy_, w, name, 0, 1024, False, wanted, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (type == wanted && format == 8) out.assign(reinterpret_cast<char*>(data), count);
      x_.free(data);
    }
    return out;
  }

  // The UTF-8 name is preferred. WM_NAME is accepted only as STRING, so a window whose old name
  // has another type and which lacks the new one gets an empty title.
  std::string title(::Window w) const {
    std::string t = textProperty(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    return t.empty() ? textProperty(w, XA_WM_NAME, XA_STRING) : t;
  }

  // IsViewable requires the ancestors to be mapped too: a mapped window inside an unmapped frame
  // does not count. A window that has gone fails the request and gives false.
  bool viewable(::Window w) const {
    XWindowAttributes attrs;
    return x_.getAttributes(dpy_, w, &attrs) && attrs.map_state == IsViewable;
  }

  std::string windowClass(::Window w) const {
    XClassHint hint{};
    if (!x_.getClassHint(dpy_, w, &hint)) return {};
    std::string cls = hint.res_class ? hint.res_class : "";
    // Xlib allocates the two strings separately, so both are freed although only the class is
    // returned.
    if (hint.res_name) x_.free(hint.res_name);
    if (hint.res_class) x_.free(hint.res_class);
    return cls;
  }

  // XQueryTree lists children from bottom to top, which gives clients() its order when no window
  // manager supplies a list.
  std::vector<::Window> children(::Window w) const {
    std::vector<::Window> out;
    ::Window rootReturn, parent;
    ::Window* list = nullptr;
    unsigned int count = 0;
    if (x_.queryTree(dpy_, w, &rootReturn, &parent, &list, &count) && list) {
      out.assign(list, list + count);
      x_.free(list);
    }
    return out;
  }

  bool hasWindowManager() const { return !windowsProperty(root(), "_NET_SUPPORTING_WM_CHECK").empty(); }

  // The application windows, bottom first: the window manager's list when one runs, else the
  // root's children and, under frames that carry no class, their children.
  std::vector<::Window> clients() const {
    auto listed = windowsProperty(root(), "_NET_CLIENT_LIST_STACKING");
    if (!listed.empty()) return listed;
    std::vector<::Window> out;
    for (::Window top : children(root())) {
      // A top window with a class is taken as it is and its children are not examined; only a
      // classless one is treated as a frame and searched one level down.
      if (!windowClass(top).empty()) {
        out.push_back(top);
        continue;
      }
      for (::Window inner : children(top)) {
        if (!windowClass(inner).empty()) out.push_back(inner);
      }
    }
    return out;
  }

  ::Window active() const {
    auto listed = windowsProperty(root(), "_NET_ACTIVE_WINDOW");
    // The property may exist and hold None when no window is active; the input focus is asked for
    // then as well.
    if (!listed.empty() && listed.front() != None) return listed.front();
    ::Window focus = None;
    int revert;
    x_.getInputFocus(dpy_, &focus, &revert);
    return focus;
  }

  // The window itself or the nearest of its ancestors that is one of `tops`; None when none is.
  ::Window topOf(::Window w, const std::vector<::Window>& tops) const {
    // None and PointerRoot are focus values rather than windows, so they end the search. The focus
    // often sits on an inner window: if it is a grandchild of a listed one, two steps up find it.
    // Sixteen levels bound the climb.
    for (int depth = 0; w != None && w != PointerRoot && depth < 16; ++depth) {
      if (std::ranges::find(tops, w) != tops.end()) return w;
      ::Window rootReturn, parent = None;
      ::Window* list = nullptr;
      unsigned int count = 0;
      if (!x_.queryTree(dpy_, w, &rootReturn, &parent, &list, &count)) return None;
      if (list) x_.free(list);
      if (parent == rootReturn) return None;
      w = parent;
    }
    return None;
  }

private:
  const XLib& x_;
  ::Display* dpy_ = nullptr;
};

}  // namespace

// The class must match exactly, case included. The active window is looked up among the matches
// only, so when another program has the focus none is marked active.
std::vector<Window> windowsOfClass(std::string_view cls) {
  const XLib* x = loadXLib();
  if (!x) return {};
  std::lock_guard lock(xMutex());
  Connection c(*x);
  if (!c.get()) return {};
  std::vector<::Window> own;
  for (::Window w : c.clients()) {
    if (c.windowClass(w) == cls && c.viewable(w)) own.push_back(w);
  }
  ::Window active = c.topOf(c.active(), own);
  std::vector<Window> out;
  for (::Window w : own) out.push_back({w, c.title(w), w == active});
  return out;
}

std::vector<std::uint64_t> transientsFor(std::uint64_t parent) {
  const XLib* x = loadXLib();
  if (!x) return {};
  std::lock_guard lock(xMutex());
  Connection c(*x);
  if (!c.get()) return {};
  std::vector<std::uint64_t> out;
  for (::Window w : c.clients()) {
    ::Window owner = None;
    // XGetTransientForHint returns zero for a window without the hint, which is then skipped
    // before `owner` is compared.
    if (x->getTransientFor(c.get(), w, &owner) && owner == parent && c.viewable(w)) out.push_back(w);
  }
  return out;
}

bool attachWindowsOf(int pid, std::uint64_t parent) {
  const XLib* x = loadXLib();
  if (!x) return false;
  std::lock_guard lock(xMutex());
  Connection c(*x);
  if (!c.get()) return false;
  bool found = false;
  for (::Window w : c.clients()) {
    // A window without _NET_WM_PID reads as -1 and so matches no real process id.
    if (c.cardinal(w, "_NET_WM_PID") != pid || !c.viewable(w)) continue;
    found = true;
    ::Window owner = None;
    // An owner the program set itself is left alone, but the window has already counted as found.
    if (!x->getTransientFor(c.get(), w, &owner)) x->setTransientFor(c.get(), w, parent);
  }
  // Waits until the server has processed the new hints, so they are in place when the function
  // returns.
  x->sync(c.get(), False);
  return found;
}

void raise(std::uint64_t id) {
  const XLib* x = loadXLib();
  if (!x) return;
  std::lock_guard lock(xMutex());
  Connection c(*x);
  if (!c.get()) return;
  if (c.hasWindowManager()) {
    // Source 2: a request on the user's behalf, which window managers do not refuse as focus
    // stealing.
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The event names the window to activate but is sent to the root, where the window manager
    // listens with the two substructure masks.
    event.xclient.window = id;
    event.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    x->sendEvent(c.get(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    // Mapping comes first: X refuses the focus to a window that is not viewable.
    x->mapRaised(c.get(), id);
    x->setInputFocus(c.get(), id, RevertToParent, CurrentTime);
  }
  x->sync(c.get(), False);
}

}  // namespace ombrel::xwin
