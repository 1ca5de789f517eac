// An empty Windows program: only carries the resources, for the read-back test.
int main() { return 0; }
