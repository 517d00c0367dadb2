/*
 * Runs `vantor pack`, building either an egret package from a manifest or a packaged flash file
 * from --entry arguments. An Error from either builder is printed with its number and source, plus
 * the explain hint when the table has that number, and the command exits 1.
 */
#include <iostream>

#include "cli/commands/Commands.h"
#include "cli/commands/Explain.h"
#include "files/EgretPackageBuilder.h"
#include "files/PackageBuilder.h"
#include "platform/Error.h"

namespace vantor::cli {

int RunPack(const PackOptions& options) {
    try {
        if (options.format == "egret") {
            // Mixing the two inputs is a usage error (exit 2) caught before any builder runs, so
            // no output file is started.
            if (options.manifest.empty() || !options.entries.empty()) {
                std::cerr << "vantor: an egret package is made from a MANIFEST (and takes no --entry)\n";
                return 2;
            }
            EgretPackageBuilder::WritePackageFromManifest(options.manifest, options.output);
        } else {
            if (options.entries.empty() || !options.manifest.empty()) {
                std::cerr << "vantor: a packaged flash file is made from --entry N=FILE arguments\n";
                return 2;
            }
            PackageBuilder builder;
            for (const auto& entry : options.entries) builder.addEntryArgument(entry);
            builder.write(options.output);
        }
    } catch (const Error& e) {
        std::cerr << "vantor: " << e.description << " (error " << e.number << ", " << e.source << ")\n";
        const std::string hint = ExplainHintFor(e.number);
        if (!hint.empty()) std::cerr << hint << "\n";
        return 1;
    }
    // "Wrote" is printed only when no Error was thrown.
    std::cout << "Wrote " << options.output << "\n";
    return 0;
}

}  // namespace vantor::cli
