// The CliSiTef side of the engine: the response record of the CliSiTef back-end.
#pragma once

#include "YrCliSiTefClass.h"
#include "YrCliSiTefRespCliSiTef.h"
