#include "platform/window/x11_output.h"

#ifdef YARD_HAVE_X11

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <new>

namespace yard {

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

// An attach refused by the server (a display on another machine) comes back
// as an error, not as a return value.
bool attachRefused = false;
int OnAttachError(Display*, XErrorEvent*) {
  attachRefused = true;
  return 0;
}

// Our canvas is 0xAARRGGBB in host order; the window must take that as it is.
// A DirectColor visual (Xvfb's default) maps the channels through the
// colormap, as SDL's own surface has them mapped too.
bool TakesOurPixels(Display* display, const Visual* visual, int depth) {
  const bool littleHost = SDL_BYTEORDER == SDL_LIL_ENDIAN;
  return (depth == 24 || depth == 32) && (visual->c_class == TrueColor || visual->c_class == DirectColor) &&
         visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
         (ImageByteOrder(display) == LSBFirst) == littleHost;
}

}  // namespace

bool X11Output::open(SDL_Window* window) {
  close();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  if (!display || !XShmQueryExtension(display)) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual ||
      !TakesOurPixels(display, attributes.visual, attributes.depth))
    return false;
  XGCValues values{};
  values.graphics_exposures = False;
  GC gc = XCreateGC(display, info.info.x11.window, GCGraphicsExposures, &values);
  if (!gc) return false;
  display_ = display;
  window_ = info.info.x11.window;
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  gc_ = gc;
  return true;
}

void X11Output::close() {
  if (!display_) return;
  freeCanvas();
  XFreeGC(Dpy(display_), static_cast<GC>(gc_));
  XFlush(Dpy(display_));
  display_ = nullptr;
  gc_ = nullptr;
  visual_ = nullptr;
  window_ = 0;
}

void X11Output::freeCanvas() {
  auto* shm = static_cast<XShmSegmentInfo*>(shm_);
  if (shm) {
    if (shm->shmaddr != reinterpret_cast<char*>(-1)) {
      if (image_) {
        // The server lets go of the segment before we unmap it.
        XShmDetach(Dpy(display_), shm);
        XSync(Dpy(display_), False);
      }
      shmdt(shm->shmaddr);
    }
    delete shm;
  }
  if (image_) XDestroyImage(static_cast<XImage*>(image_));
  shm_ = nullptr;
  image_ = nullptr;
  pixels_ = nullptr;
  pitch_ = width_ = height_ = 0;
}

bool X11Output::resize(int w, int h) {
  if (!display_) return false;
  if (pixels_ && w == width_ && h == height_) return true;
  freeCanvas();
  Display* display = Dpy(display_);
  auto* shm = new (std::nothrow) XShmSegmentInfo{};
  if (!shm) {
    close();
    return false;
  }
  shm->shmaddr = reinterpret_cast<char*>(-1);
  shm_ = shm;
  XImage* image = w > 0 && h > 0
                      ? XShmCreateImage(display, static_cast<Visual*>(visual_), depth_, ZPixmap, nullptr, shm, w, h)
                      : nullptr;
  if (!image || image->bits_per_pixel != 32 || image->bytes_per_line % 4 != 0) {
    if (image) XDestroyImage(image);
    close();
    return false;
  }
  shm->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
  if (shm->shmid < 0) {
    XDestroyImage(image);
    close();
    return false;
  }
  shm->shmaddr = static_cast<char*>(shmat(shm->shmid, nullptr, 0));
  if (shm->shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(shm->shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    close();
    return false;
  }
  shm->readOnly = False;
  image->data = shm->shmaddr;
  XSync(display, False);
  attachRefused = false;
  auto* previous = XSetErrorHandler(OnAttachError);
  const bool attached = XShmAttach(display, shm) && (XSync(display, False), !attachRefused);
  XSetErrorHandler(previous);
  // Marked for removal now, the segment goes away with the last user, even
  // if this process is killed.
  shmctl(shm->shmid, IPC_RMID, nullptr);
  if (!attached) {
    XDestroyImage(image);
    close();
    return false;
  }
  image_ = image;
  pixels_ = reinterpret_cast<uint32_t*>(shm->shmaddr);
  pitch_ = image->bytes_per_line / 4;
  width_ = w;
  height_ = h;
  return true;
}

void X11Output::put(const SDL_Rect* rects, int count) {
  if (!image_) return;
  Display* display = Dpy(display_);
  for (int i = 0; i < count; ++i) {
    const SDL_Rect& r = rects[i];
    XShmPutImage(display, window_, static_cast<GC>(gc_), static_cast<XImage*>(image_), r.x, r.y, r.x, r.y,
                 static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), False);
  }
  // No round trip: should the server read the canvas only after the next
  // picture is drawn into it, every part of that picture that changed is put
  // again with it, so the window still ends on the last picture.
  XFlush(display);
}

}  // namespace yard

#else  // built without the X11 libraries: SDL's own window surface is used

namespace yard {
bool X11Output::open(SDL_Window*) { return false; }
void X11Output::close() {}
void X11Output::freeCanvas() {}
bool X11Output::resize(int, int) { return false; }
void X11Output::put(const SDL_Rect*, int) {}
}  // namespace yard

#endif
