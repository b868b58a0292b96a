// Placeholder entry; start-up comes with the window shell.
int main() { return 1; }
