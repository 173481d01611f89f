/* A C host that links karvelint and adds up a value list. */
#include <inttypes.h>
#include <stdio.h>

#include "karvelint.h"

int main(void) {
  /* Writable memory: Szummaz splits the text where it lies. */
  char text[] = "4,8,15";

  /* A C caller cannot catch the C++ exception that a failed allocation
   * raises, so the slot count must be 0 or more and no larger than needed:
   * here, the number of values in the text. */
  const int32_t total = Szummaz(text, 3);

  /* The comma after each value is now a NUL, so the string reads "4". */
  printf("total %" PRId32 ", text now reads \"%s\"\n", total, text);
  return 0;
}
