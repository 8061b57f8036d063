// The data module's parts, for tests that drive one of them inside a module: the operator bridge's
// interaction state, the sale an operation reports under, the engine's busy claim.
#pragma once

#include "ntDmSitef.h"
#include "operator_bridge.h"
#include "sale_context.h"

class TDmSitefTestPeer {
 public:
  static OperatorBridge& Bridge(TDmSitef& dm) { return *dm.fBridge; }
  static SaleContext& Sale(TDmSitef& dm) { return *dm.fSale; }
  // Claims the engine as a running TEF request does; false when it already was.
  static bool ClaimEngine(TDmSitef& dm) { return dm.ClaimProcessing(); }
  static bool EngineClaimed(const TDmSitef& dm) { return dm.fProcessando; }
  // As while a poll read of the bridge runs.
  static void SetPollReading(TDmSitef& dm) { dm.fBridge->poll_reading_ = true; }
};
