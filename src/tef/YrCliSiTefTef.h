// The CliSiTef side of the engine: the back-end over the vendor library and its response record.
#pragma once

#include "YrCliSiTefClass.h"
#include "YrCliSiTefCliSiTef.h"
#include "YrCliSiTefRespCliSiTef.h"
