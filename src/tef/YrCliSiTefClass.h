// The engine's records: key/value content, the request and the response records with the
// response of a file-exchange TEF manager. The back-end base class and the pending-response list
// join this family.
#pragma once

#include "YrCliSiTefArquivo.h"
#include "YrCliSiTefConsts.h"
#include "YrCliSiTefErro.h"
#include "YrCliSiTefReq.h"
#include "YrCliSiTefResp.h"
#include "YrCliSiTefRespTXT.h"
