// A shared library without the entry point of an automation server: its
// registration must fail as a create error.
extern "C" __attribute__((visibility("default"))) int jvs_not_a_server() { return 1; }
