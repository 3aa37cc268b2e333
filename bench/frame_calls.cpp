// frame_calls: a library that key_frame preloads into the viewer
// (LD_PRELOAD) to see what each frame hands OpenGL and when it is on the
// screen. It stands in front of two calls and passes each on:
//   glDrawPixels   writes "draw\tWIDTHxHEIGHT" to standard error first;
//   glXSwapBuffers waits, after the swap, until the X server has taken the
//                  frame's pixels (XSync on the swap's display), then
//                  writes "swap".
// With PGMVIEW_TRACE_FRAMES the viewer writes its frame line between the two,
// so that a frame reads "draw" lines, "frame", "swap". Each line goes out in
// one write(2), so it is never split by the viewer's own lines.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace {

template <class Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void say(const char* text, int length)
{
    if (length > 0)
        (void)!write(STDERR_FILENO, text, static_cast<size_t>(length));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void glDrawPixels(
    GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels)
{
    using Draw = void (*)(GLsizei, GLsizei, GLenum, GLenum, const void*);
    static const Draw real = next<Draw>("glDrawPixels");
    char line[64];
    say(line, std::snprintf(line, sizeof line, "draw\t%dx%d\n", width, height));
    real(width, height, format, type, pixels);
}

__attribute__((visibility("default"))) void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    using Swap = void (*)(Display*, GLXDrawable);
    static const Swap real = next<Swap>("glXSwapBuffers");
    real(display, drawable);
    XSync(display, False);
    say("swap\n", 5);
}

} // extern "C"
