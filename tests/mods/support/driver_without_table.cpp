// A shared object named like an SQL driver that exports no driver table.
extern "C" int aaasql_notable_marker(void) { return 0; }
