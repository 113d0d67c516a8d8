/* Preloaded into the real yardgame by bench/front_ends.sh: counts heap
 * allocations, pictures presented in a window and the bytes written to the
 * terminal, and appends the counts to the file named by YARD_COUNTS each time
 * the process gets SIGUSR2, so a script can take the difference over an
 * interval of a running match:
 *
 *   allocations PRESENTS WRITES BYTES EVENT_ALLOCATIONS
 *
 * EVENT_ALLOCATIONS are those of the allocations made inside SDL's reading of
 * events (SDL_PollEvent, SDL_WaitEventTimeout, SDL_PumpEvents) and inside
 * XFlush: libxcb, libX11 and SDL allocate for each event they read (a key
 * press that arrives while a picture is flushed is read there), which no
 * code of the game's can avoid, so they are kept apart from the game's own.
 *
 * With YARD_TIMES set it also appends there, on the same signal, the
 * monotonic time in seconds of each picture since the last report (a write
 * to the terminal, or a picture put on the window), one a line: the frame
 * period of the real game, from its own output.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static atomic_ulong allocations, presents, writes, bytes, eventAllocations;
static _Thread_local int insideEvents;
static void Allocated(void) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  if (insideEvents) atomic_fetch_add_explicit(&eventAllocations, 1, memory_order_relaxed);
}

/* The window is a module the game loads with its own libraries, outside the
 * global scope that RTLD_NEXT searches: those are looked up in the library
 * itself, which is loaded by the time its functions are called. */
static void* Next(const char* name, const char* library) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) f = dlsym(handle, name);
  }
  return f;
}

/* Picture times, kept until the next report: a ring of the last ones. */
#define TIMES 8192
static double times[TIMES];
static atomic_ulong timesAdded;
static unsigned long timesReported;
static void Picture(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  unsigned long i = atomic_fetch_add_explicit(&timesAdded, 1, memory_order_relaxed);
  times[i % TIMES] = ts.tv_sec + ts.tv_nsec / 1e9;
}
static _Thread_local int insideSdlPresent;
static atomic_int putsPending;

void* malloc(size_t n) {
  Allocated();
  return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
  Allocated();
  return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
  Allocated();
  return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  Allocated();
  void* p = __libc_memalign(align, n);
  if (!p) return 12; /* ENOMEM */
  *out = p;
  return 0;
}
void* aligned_alloc(size_t align, size_t n) {
  Allocated();
  return __libc_memalign(align, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  ssize_t r = real(fd, buf, n);
  if (fd == 1 && r > 0) {
    Picture();
    atomic_fetch_add_explicit(&writes, 1, memory_order_relaxed);
    atomic_fetch_add_explicit(&bytes, (unsigned long)r, memory_order_relaxed);
  }
  return r;
}

/* Every way SDL2 puts a picture on the window (and, below, the game's own
 * way on X11). */
#define PRESENT(name, params, args, ret)                             \
  ret name params {                                                  \
    static ret(*real) params;                                        \
    if (!real) real = (ret(*) params)Next(#name, "libSDL2-2.0.so.0"); \
    Picture();                                                       \
    atomic_fetch_add_explicit(&presents, 1, memory_order_relaxed);   \
    return real args;                                                \
  }
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Window SDL_Window;
typedef struct SDL_Rect SDL_Rect;
static void RenderPresent(SDL_Renderer* r);
PRESENT(SDL_UpdateWindowSurface, (SDL_Window * w), (w), int)
int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* r, int n) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (!real) real = (int (*)(SDL_Window*, const SDL_Rect*, int))Next("SDL_UpdateWindowSurfaceRects", "libSDL2-2.0.so.0");
  Picture();
  atomic_fetch_add_explicit(&presents, 1, memory_order_relaxed);
  ++insideSdlPresent;
  int result = real(w, r, n);
  --insideSdlPresent;
  return result;
}
void SDL_RenderPresent(SDL_Renderer* r) { RenderPresent(r); }
static void RenderPresent(SDL_Renderer* r) {
  static void (*real)(SDL_Renderer*);
  if (!real) real = (void (*)(SDL_Renderer*))Next("SDL_RenderPresent", "libSDL2-2.0.so.0");
  Picture();
  atomic_fetch_add_explicit(&presents, 1, memory_order_relaxed);
  real(r);
}

/* On X11 the game puts the changed rectangles itself (XShmPutImage) and then
 * flushes: a picture is the first flush after one or more puts. SDL's own
 * surface also puts with XShmPutImage, inside SDL_UpdateWindowSurfaceRects,
 * which is already counted above, so puts made inside SDL's present (which
 * SDL ends with XSync) do not count again. */
typedef struct _XDisplay Display;
int XShmPutImage(Display* d, unsigned long drawable, void* gc, void* image, int sx, int sy, int dx, int dy,
                 unsigned w, unsigned h, int sendEvent) {
  static int (*real)(Display*, unsigned long, void*, void*, int, int, int, int, unsigned, unsigned, int);
  if (!real)
    real = (int (*)(Display*, unsigned long, void*, void*, int, int, int, int, unsigned, unsigned, int))Next(
        "XShmPutImage", "libXext.so.6");
  if (!insideSdlPresent) atomic_store(&putsPending, 1);
  return real(d, drawable, gc, image, sx, sy, dx, dy, w, h, sendEvent);
}
int XFlush(Display* d) {
  static int (*real)(Display*);
  if (!real) real = (int (*)(Display*))Next("XFlush", "libX11.so.6");
  if (atomic_exchange(&putsPending, 0)) {
    Picture();
    atomic_fetch_add_explicit(&presents, 1, memory_order_relaxed);
  }
  ++insideEvents;
  int r = real(d);
  --insideEvents;
  return r;
}

typedef union SDL_Event SDL_Event;
int SDL_PollEvent(SDL_Event* e) {
  static int (*real)(SDL_Event*);
  if (!real) real = (int (*)(SDL_Event*))Next("SDL_PollEvent", "libSDL2-2.0.so.0");
  ++insideEvents;
  int r = real(e);
  --insideEvents;
  return r;
}
int SDL_WaitEventTimeout(SDL_Event* e, int ms) {
  static int (*real)(SDL_Event*, int);
  if (!real) real = (int (*)(SDL_Event*, int))Next("SDL_WaitEventTimeout", "libSDL2-2.0.so.0");
  ++insideEvents;
  int r = real(e, ms);
  --insideEvents;
  return r;
}
void SDL_PumpEvents(void) {
  static void (*real)(void);
  if (!real) real = (void (*)(void))Next("SDL_PumpEvents", "libSDL2-2.0.so.0");
  ++insideEvents;
  real();
  --insideEvents;
}

static void Report(int sig) {
  (void)sig;
  const char* path = getenv("YARD_COUNTS");
  if (!path) return;
  char line[128];
  int n = snprintf(line, sizeof line, "%lu %lu %lu %lu %lu\n", atomic_load(&allocations), atomic_load(&presents),
                   atomic_load(&writes), atomic_load(&bytes), atomic_load(&eventAllocations));
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (real && n > 0) real(fd, line, (size_t)n);
  close(fd);
  const char* timesPath = getenv("YARD_TIMES");
  if (!timesPath || !real) return;
  fd = open(timesPath, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  const unsigned long added = atomic_load(&timesAdded);
  unsigned long from = timesReported;
  if (added - from > TIMES) from = added - TIMES;
  for (unsigned long i = from; i < added; ++i) {
    n = snprintf(line, sizeof line, "%.6f\n", times[i % TIMES]);
    if (n > 0) real(fd, line, (size_t)n);
  }
  timesReported = added;
  close(fd);
}

/* The game handles every signal that would end it (to restore the
 * terminal first), SIGUSR2 among them: the report keeps that one. */
int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  static int (*real)(int, const struct sigaction*, struct sigaction*);
  if (!real) real = (int (*)(int, const struct sigaction*, struct sigaction*))dlsym(RTLD_NEXT, "sigaction");
  if (sig == SIGUSR2 && act && act->sa_handler != Report) {
    if (old) real(sig, NULL, old);
    return 0;
  }
  return real(sig, act, old);
}

__attribute__((constructor)) static void Install(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = Report;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, NULL);
}
