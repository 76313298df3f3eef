// A DLL that says which copy of it was loaded: the DLL-search test plants
// one copy beside the test program and one in the system folder.
__declspec(dllexport) int mvMarker(void) { return MV_MARKER; }
