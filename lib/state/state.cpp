#include "state/provider.h"
#include "state/state_notifier.h"
#include "state/keyed_family.h"
