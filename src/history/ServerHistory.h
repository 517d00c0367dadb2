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
// repeated.
class ServerHistory : public History {
public:
    ServerHistory(std::string url, std::string localPath);

    void append(const FlashRecord& record) override;
    std::vector<FlashRecord> query(const HistoryFilter& filter) override;
    // Raises kHistoryServerError when records remain that could not be delivered.
    int sync() override;
    int pending() override;
    std::string where() const override { return target_; }
    // Why the latest delivery stopped ("" when everything went through).
    const std::string& deliveryProblem() const { return problem_; }
    const std::string& localPath() const { return local_.path(); }

private:
    int deliver();
    PostgresHistory& server();

    std::string url_;
    std::string target_;
    SqliteHistory local_;
    std::unique_ptr<PostgresHistory> server_;
    std::string problem_;
};

}  // namespace vantor
