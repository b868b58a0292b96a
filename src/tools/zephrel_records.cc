// Placeholder; the support tool comes with the record reader.
int main() { return 1; }
