#include "boxstore/box.h"
