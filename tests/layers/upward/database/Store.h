#pragma once
#include "core/Model.h"
