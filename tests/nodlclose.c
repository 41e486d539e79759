/* Preloaded in the sanitizer run only. The ODBC driver manager unloads
   drivers when a connection closes; what a driver allocated is then reported
   as leaked from an unknown module, which no suppression can name. Keeping
   every library loaded lets the leak checker see where memory belongs. */
#include <stddef.h>

int dlclose(void *handle) {
    (void)handle;
    return 0;
}
