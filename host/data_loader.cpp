// libkahost's side of the data module: a stand-in factory for each class
// the module serves. The first creation of any of them loads the module
// and asks its DllGetClassObject for the class's own factory; later
// creations go straight to that factory. So a program that never touches
// data never loads GDAL. The module's file is beside libkahost, whether in
// the build folder or installed; KALMENO_DATA_MODULE names another.
#include "host/data_module.h"
#include "host/module_stand_in.h"

namespace ka::host::data {

namespace {

struct StandIns {
  StandIns() {
    static OnDemandModule module("KALMENO_DATA_MODULE", KA_HOST_DATA_MODULE_FILE, "data module", true);
    for (const CLSID* c : kDataModuleClasses) RegisterClassObject(*c, new ModuleClassStandIn(module, *c));
  }
};
const StandIns kStandIns;

}  // namespace

}  // namespace ka::host::data
