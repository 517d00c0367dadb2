#pragma once
#include "sim/Family3917Model.h"

namespace vantor::sim {

// A 481X scanner (Plover, Interface4812, Shrike, Kestrel4410H, the ZODURA models) once its flash
// loader runs. It downloads as the 3917 loader does; its erase acknowledges the "E" at once
// ("erase-ack1"), then takes the word 0xFFFF, erases and acknowledges again ("erase-ack2"). It has
// no read-back. Step names and options as Family3917Model, without the upload ones.
class Family481XModel : public Family3917Model {
public:
    explicit Family481XModel(const DeviceOptions& options = {});

protected:
    bool acknowledgesEraseCommand() const override { return true; }
};

}  // namespace vantor::sim
