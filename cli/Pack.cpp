/*
 * Builds a package from a manifest when the format is egret. Any other format prints a notice and
 * exits 2, and a builder Error exits 1 with its description, number and source.
 */
#include <iostream>

#include "cli/Commands.h"
#include "files/EgretPackageBuilder.h"
#include "platform/Error.h"

namespace vantor::cli {

int RunPack(const PackOptions& options) {
    try {
        if (options.format == "egret") {
            EgretPackageBuilder::WritePackageFromManifest(options.manifest, options.output);
        } else {
            std::cerr << "vantor: packaged flash files are made with --format quv once that builder is installed\n";
            return 2;
        }
    } catch (const Error& e) {
        std::cerr << "vantor: " << e.description << " (error " << e.number << ", " << e.source << ")\n";
        return 1;
    }
    std::cout << "Wrote " << options.output << "\n";
    return 0;
}

}  // namespace vantor::cli
