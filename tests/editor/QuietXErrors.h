#pragma once

// Message thread, once a display is open: X errors are ignored, as a host or the framework's
// stand-alone applications do, instead of ending the program.
void quietXErrors();
