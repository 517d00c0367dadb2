#pragma once
#include <memory>
#include <string>

#include "history/History.h"
#include "history/PostgresHistory.h"
#include "history/SqliteHistory.h"

namespace vantor {

// A server's record with a local file in front of it: every record is first kept in the local file,
// marked as waiting for the server, and then delivered. When the server cannot be reached the flash
// goes on and the record waits, to be delivered by the next run or by `vantor history --sync`. The
// server keeps a record once however often it is delivered, so a delivery cut off half-way is simply
// repeated. A record the server refuses (a value it will not take) does not hold up the others: it
// stays in the local file, set aside with the server's reason, is tried again only by a sync, and is
// listed as undelivered until the server takes it.
class ServerHistory : public History {
public:
    ServerHistory(std::string url, std::string localPath);

    void append(const FlashRecord& record) override;
    std::vector<FlashRecord> query(const HistoryFilter& filter) override;
    // Delivers every waiting record and tries again those the server refused before; raises
    // kHistoryServerError when the server cannot be reached (records then still wait). Those it
    // refuses again are left in undelivered().
    int sync() override;
    int pending() override;
    std::vector<UndeliveredRecord> undelivered() override;
    std::string where() const override { return target_; }
    // Why the latest delivery stopped ("" when everything went through).
    const std::string& deliveryProblem() const { return problem_; }
    const std::string& localPath() const { return local_.path(); }

private:
    int deliver(bool andRefused);
    PostgresHistory& server();

    std::string url_;
    std::string target_;
    SqliteHistory local_;
    std::unique_ptr<PostgresHistory> server_;
    std::string problem_;
};

}  // namespace vantor
