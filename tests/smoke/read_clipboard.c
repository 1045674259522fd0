/* Prints the text that the owner of the clipboard (CLIPBOARD selection) holds, as UTF-8.
 *   read-clipboard        exit status 1 when nobody owns it or no text comes within 5 s */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <sys/select.h>

/* Exits with 1 when no display opens, nobody owns CLIPBOARD, the owner refuses, or about 5 s pass
   without any event. */
int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "read-clipboard: cannot open display\n");
    return 1;
  }
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom target = XInternAtom(display, "READ_CLIPBOARD", False);
  if (XGetSelectionOwner(display, clipboard) == None) return 1;
  /* An unmapped 1x1 window exists only so the owner has a property to write the converted text
     into. */
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  /* Asks the owner to convert CLIPBOARD to UTF8_STRING and store the result in the READ_CLIPBOARD
     property of that window. */
  XConvertSelection(display, clipboard, utf8, target, window, CurrentTime);
  XFlush(display);
  /* waited grows only when select sees no X traffic for 100 ms. Fifty idle tenths make the 5 s,
     and unrelated events do not count toward it. */
  for (int waited = 0; waited < 50;) {
    if (!XPending(display)) {
      int fd = ConnectionNumber(display);
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(fd, &fds);
      struct timeval tenth = {0, 100000};
      if (select(fd + 1, &fds, NULL, NULL, &tenth) == 0) ++waited;
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionNotify) continue;
    /* A property of None in SelectionNotify means the owner could not convert. */
    if (event.xselection.property == None) return 1;
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = NULL;
    /* The length is in 32-bit units, so up to 4 MiB is read. Passing True deletes the property
       after reading. The text is written without a trailing newline. */
    XGetWindowProperty(display, window, target, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                       &count, &left, &data);
    if (data) fwrite(data, 1, count, stdout);
    XFree(data);
    XCloseDisplay(display);
    return 0;
  }
  return 1;
}
