#pragma once
// A PostgreSQL server of the test's own: a cluster in a temporary folder, reached through a Unix
// socket in that folder only (no TCP port), run as an unprivileged user when the test runs as root,
// and stopped when the object goes, however the test ended.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vantor::testing {

class PostgresServer {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";
    static constexpr const char* kPassword = "line-7-secret";

    static bool installed() { return std::filesystem::exists(std::string(kBin) + "/initdb"); }

    explicit PostgresServer(const std::filesystem::path& folder) : dir_(folder / "pg") {
        std::filesystem::create_directories(dir_);
        // The server refuses to run as root; the user "nobody" owns its folder instead.
        if (geteuid() == 0) {
            as_ = "runuser -u nobody -- ";
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
            run("chown nobody " + dir_.string());
        }
        std::ofstream(dir_ / "pw") << kPassword << "\n";
        if (!as_.empty()) run("chown nobody " + (dir_ / "pw").string());
        ok_ = run(as_ + kBin + "/initdb -D " + (dir_ / "data").string() + " -U vantor -A scram-sha-256 -E UTF8 --locale=C --pwfile=" +
                  (dir_ / "pw").string() + " --no-sync >" + (dir_ / "initdb.log").string() + " 2>&1") &&
              start();
    }
    ~PostgresServer() { stop(); }

    bool ok() const { return ok_; }
    bool start() {
        running_ = run(as_ + kBin + "/pg_ctl -D " + (dir_ / "data").string() + " -w -t 30 -l " + (dir_ / "log").string() +
                       " -o \"-c listen_addresses='' -c unix_socket_directories=" + dir_.string() + " -c fsync=off\" start >/dev/null 2>&1");
        return running_;
    }
    void stop() {
        if (!running_) return;
        run(as_ + kBin + "/pg_ctl -D " + (dir_ / "data").string() + " -w -t 30 -m fast stop >/dev/null 2>&1");
        running_ = false;
    }
    // The address without a password; the password goes in PGPASSWORD.
    std::string url() const { return "postgresql://vantor@/postgres?host=" + dir_.string(); }
    std::string psql(const std::string& sql) const {
        std::string out = (dir_ / "psql.out").string();
        std::string cmd = "PGPASSWORD=" + std::string(kPassword) + " psql -X -q -t -A -h " + dir_.string() +
                          " -U vantor -d postgres -c \"" + sql + "\" >" + out + " 2>&1";
        run(cmd);
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

    std::filesystem::path dir_;
    std::string as_;
    bool ok_ = false;
    bool running_ = false;
};

}  // namespace vantor::testing
