// The file version the service's version query reports for this library.
#include "version_note.h"

CORVANE_DEFINE_VERSION_NOTE(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_RELEASE,
                            CORVANE_VERSION_BUILD)
