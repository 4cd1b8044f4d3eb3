#pragma once

// The framework's message loop on Linux reads X events when its X connection's socket has bytes.
// Any X request that waits for an answer makes the X library read whatever arrived meanwhile
// into a queue of its own, where the socket no longer shows it. The framework makes such requests
// outside its event handling too: while any text box of the plug-in exists (a chooser's file
// name box), it asks the server where the pointer is, every 100 ms or more often. An event read
// that way (a key typed, a click) then waits for the next bytes on the socket, which may never
// come: a chooser left alone over a closed editor, the pointer still, ignored Escape.

// Message thread: the events of the framework's X connection that the X library holds already
// (0 without a display, and off X11). Sends no request and reads nothing from the socket.
int countXEventsAlreadyRead();

// Message thread: hands those events to the framework's own handler for its X connection, as if
// the socket had shown them. Does nothing when there are none.
void dispatchXEventsAlreadyRead();
