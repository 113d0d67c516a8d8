// Centred text and the banner.
#include "core/banner.h"
