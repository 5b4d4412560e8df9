#include "conversion/ConversionContext.h"

#include "conversion/Text.h"

#include <sys/stat.h>

namespace marlune {

bool FileExists(const std::string& path)
{
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool BeginConversion(ConversionContext& ctx, std::int64_t shortfall)
{
    const std::string input = ctx.InputPath();
    if (!FileExists(input))
        return false;
    // The last conversion's output goes before the input comes in, so that the two are never
    // held at once.
    ctx.OutputLines().Clear();
    LoadLines(ctx.SourceLines(), input, [&ctx] { ctx.Progress().Heartbeat(); });
    ctx.Progress().SetPosition(0);
    ctx.Progress().SetMax(static_cast<std::int64_t>(ctx.SourceLines().Count()) - shortfall);
    return true;
}

void FinishConversion(ConversionContext& ctx, std::string_view ext)
{
    SaveLines(ctx.OutputLines(), ReplaceExtension(ctx.InputPath(), ext),
              [&ctx] { ctx.Progress().Heartbeat(); });
    if (ctx.OpenAfter())
        ctx.OpenDocument(ReplaceExtension(ctx.InputPath(), ext));
    else
        ctx.ShowMessage("Completed!");
}

} // namespace marlune
