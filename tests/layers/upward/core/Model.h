#pragma once
#include "database/Store.h"
