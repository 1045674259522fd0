// velmora-invoke: runs the core without a window (filled in with the dispatcher).
int main() { return 2; }
