#include "conversion/ConversionRun.h"

#include "base/ConversionError.h"
#include "base/Files.h"
#include "text/Paths.h"

namespace marlune {

ConversionRun::ConversionRun(ConversionContext& ctx, BarFollows bar, std::string_view ext,
                             bool marked)
    : ctx_(ctx), ext_(ext)
{
    const std::string input = ctx_.InputPath();
    if (!FileExists(input))
        return;
    started_ = true;
    // The last conversion's output goes before the input comes in, so that the two are never
    // held at once.
    LineList& output = ctx_.OutputLines();
    output.Clear();
    LoadLines(ctx_.SourceLines(), input, ctx_.Reading(), [this] { ctx_.Progress().Heartbeat(); });
    // An input that started with a byte-order mark gives an output that starts with one, so
    // that whatever reads it next knows the text for UTF-8 as well.
    output.SetByteOrderMark(marked && ctx_.SourceLines().ByteOrderMark());
    ctx_.Progress().SetPosition(0);
    if (ctx_.Progress().ShowsMax()) {
        const auto lines = static_cast<std::int64_t>(ctx_.SourceLines().Count());
        ctx_.Progress().SetMax(bar == BarFollows::LineIndex ? lines - 1 : lines);
    }

    // An output that cannot be created is reported after any fault of the input.
    const std::string target = ReplaceExtension(input, ext_);
    if (LineWriter::WritesInPlace(target))
        return;
    try {
        writer_ = std::make_unique<LineWriter>(target);
    } catch (const ConversionError&) {
        return;
    }
    if (output.ByteOrderMark())
        writer_->WriteByteOrderMark();
}

LineSink& ConversionRun::Output()
{
    if (writer_)
        return *writer_;
    return ctx_.OutputLines();
}

ConversionOutcome ConversionRun::Finish(std::optional<Extended> lastEnd)
{
    // The path is read again: the window's field may have changed while events were handled,
    // and the output goes beside the input it names now. What was written is copied there,
    // or into the target itself should it have become a device or a pipe meanwhile.
    const std::string target = ReplaceExtension(ctx_.InputPath(), ext_);
    const Heartbeat heartbeat = [this] { ctx_.Progress().Heartbeat(); };
    if (!writer_) {
        SaveLines(ctx_.OutputLines(), target, heartbeat);
    } else if (writer_->Path() == target && !LineWriter::WritesInPlace(target)) {
        writer_->Commit();
    } else {
        LineWriter moved(target, heartbeat);
        writer_->CopyTo(moved);
        moved.Commit();
    }
    ConversionOutcome outcome;
    outcome.written = true;
    outcome.output = target;
    outcome.lastEnd = lastEnd;
    outcome.replaced = ctx_.SourceLines().ReplacedBytes();
    return outcome;
}

void AnnounceOutcome(const ConversionOutcome& outcome, bool openAfter,
                     const std::function<void(const std::string&)>& open,
                     const std::function<void(const std::string&)>& show)
{
    if (!outcome.written)
        return;
    if (openAfter)
        open(outcome.output);
    else
        show("Completed!");
}

} // namespace marlune
