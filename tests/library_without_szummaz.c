/* A shared library that loads like karvelint but does not define Szummaz,
   for the host program's report of a library without it. */
int karvelint_test_not_szummaz(int value);

int karvelint_test_not_szummaz(int value) { return value + 1; }
