#pragma once
#include "database/internal/sqlite/Pool.h"
