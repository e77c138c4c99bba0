#include "database/internal/sqlite/Pool.h"
