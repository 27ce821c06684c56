// The engine wording the desktop's message itself.
const char* text = "\n  Unable to open source file.\n\n        Operation aborted.";
