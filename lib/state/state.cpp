#include "state/provider.h"
#include "state/state_notifier.h"
