#pragma once

// An X server on which no window manager ever ran (a render machine's or a validator's Xvfb)
// holds none of the window-manager protocol atoms until some client creates them. The framework
// looks those up without creating them, once, when it opens its display, and opens every window
// with requests that carry them: with one missing it sends atom 0 (the WM_PROTOCOLS property of
// a new window, the WM_STATE read of isMinimised), the server answers BadAtom, and the X
// library's default error handler, which a plug-in's host may well keep, ends the host's process.
//
// Message thread, before the plug-in opens a window (its editor, a file chooser, a message box):
// creates the atoms the framework looked up and found missing, on the framework's own display,
// and has it look them up again. Does nothing once they exist, without a display, and off X11.
void makeWindowManagerAtomsExist();
