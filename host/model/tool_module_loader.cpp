// libkahost's side of the tool module: a stand-in factory for the toolbox
// (CLSID_GPToolbox). Its first creation loads the module beside libkahost
// and asks its DllGetClassObject, as for the data module
// (host/data_loader.cpp); a program that runs no tool never loads it.
// KALMENO_TOOLS_MODULE names another file.
#include "framework/host_tools.h"
#include "host/module_stand_in.h"

namespace ka::host::model {

namespace {

struct Registration {
  Registration() {
    static OnDemandModule module("KALMENO_TOOLS_MODULE", KA_HOST_TOOLS_MODULE_FILE, "tool module", false);
    RegisterClassObject(CLSID_GPToolbox, new ModuleClassStandIn(module, CLSID_GPToolbox));
  }
};
const Registration kRegistration;

}  // namespace

}  // namespace ka::host::model
