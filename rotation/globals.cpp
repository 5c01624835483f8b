// The globals every run shares that main does not own alone: the argument being processed and
// the console stream. They live apart from main so that tests can link the rotation without it.
#include "rotation/rotation.h"

std::string thisConfig;
dos::constream win;
