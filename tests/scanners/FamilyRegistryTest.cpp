// Every model of the 3917, 481X and Pipit families gets its protocol object and its simulated
// scanner.
#include <gtest/gtest.h>

#include "control/ProtocolFactory.h"
#include "scanners/clsScanner.h"
#include "sim/Family3917Model.h"
#include "sim/Family481XModel.h"
#include "sim/ModelRegistry.h"
#include "sim/PipitModel.h"

namespace vantor {
namespace {

// Builds the simulated device for a model number with default options and reports whether its
// dynamic type is Model or derives from it; a null model also gives false.
template <typename Model>
bool simulatedAs(int32_t value) {
    auto model = sim::MakeDeviceModel(value, {});
    return dynamic_cast<Model*>(model.get()) != nullptr;
}

TEST(FamilyRegistryTest, EachModelMakesItsFamilysProtocolAndSimulator) {
    struct Case {
        int32_t value;
        const char* cls;
    } cases[] = {{2, "clsPipit"}, {10, "clsPipit"}, {11, "clsPipit"}, {5, "cls3917"},  {7, "cls3917"},
                 {9, "cls481X"},  {13, "cls481X"},  {16, "cls481X"},  {20, "cls481X"}, {22, "cls481X"},
                 {59, "cls481X"}};
    // Each model number must yield a non-null protocol object whose ClassName matches its family,
    // and the simulator check then depends on that family.
    for (auto& c : cases) {
        auto protocol = MakeProtocolForModel(c.value);
        ASSERT_TRUE(protocol) << c.value;
        EXPECT_EQ(protocol->ClassName(), c.cls) << c.value;
        std::string cls = c.cls;
        if (cls == "clsPipit") {
            EXPECT_TRUE(simulatedAs<sim::PipitModel>(c.value)) << c.value;
        }
        if (cls == "cls3917") {
            EXPECT_TRUE(simulatedAs<sim::Family3917Model>(c.value)) << c.value;
            // A 3917 simulator must not also be a Family481XModel, so a 481X simulator cannot pass
            // the check above by inheritance.
            EXPECT_FALSE(simulatedAs<sim::Family481XModel>(c.value)) << c.value;
        }
        if (cls == "cls481X") {
            EXPECT_TRUE(simulatedAs<sim::Family481XModel>(c.value)) << c.value;
        }
    }
    // The factory also takes a one-letter code, and "E" must give the 481X protocol just as the
    // 481X model numbers do.
    EXPECT_EQ(MakeProtocolForCode("E")->ClassName(), "cls481X");
}

}  // namespace
}  // namespace vantor
