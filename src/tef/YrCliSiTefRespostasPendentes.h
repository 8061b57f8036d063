// The pending responses of the sale in progress: approved transactions not yet confirmed. The list
// owns its responses; clearing it frees them.
#pragma once

#include "YrCliSiTefResp.h"
#include "YrCliSiTefUtil.h"

// The amounts of the sale and the totals computed over the responses join this class with the
// confirmation and printing flow.
class TYrCliSiTefRespostasPendentes : public ObjectList<TYrCliSiTefResp> {};
