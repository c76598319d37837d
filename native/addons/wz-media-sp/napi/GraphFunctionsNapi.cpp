// The JavaScript functions of graphs and processors: each reads and checks its
// arguments in index order, stops at the first refused one with a log line and 8,
// and otherwise answers the facade's code.
#include "Logging/Logging.h"
#include "NapiConverters.h"
#include "NapiGuard.h"
#include "NapiReaders.h"
#include "SPAPI/SPAPI.h"
#include "SPNapi.h"
#include "SharedThreadSafeFunction.h"

namespace Nivra::MediaSP {
namespace {

constexpr double kInvalidArgument = static_cast<double>(MediaSPErr::InvalidArgument);

// Reads the graph id and the processor id of the processor functions; logs and
// answers false at the first refusal.
bool ReadGraphAndProcessorIds(const Napi::CallbackInfo& info, const char* function, std::string& graphId,
                              std::string& processorId) {
    // The ids count only when the answer is true: a refusal of the second argument leaves graphId
    // already filled in. function is used for the log text alone.
    std::string error;
    graphId = GetStringArgument(info, 0, error);
    if (!error.empty()) {
        NIVRA_LOG_ERROR("MediaSP::{}. {}", function, error);
        return false;
    }
    // The reader accepts an empty string, so emptiness is a refusal of its own with its own text.
    if (graphId.empty()) {
        NIVRA_LOG_ERROR("MediaSP::{}. Empty graphId", function);
        return false;
    }
    // Reached only with a graph id that passed, so one call logs one refusal at most.
    processorId = GetStringArgument(info, 1, error);
    if (!error.empty()) {
        NIVRA_LOG_ERROR("MediaSP::{}. {}", function, error);
        return false;
    }
    if (processorId.empty()) {
        NIVRA_LOG_ERROR("MediaSP::{}. Empty procId", function);
        return false;
    }
    return true;
}

// Reads the one graph id of StopGraph and DeleteGraph.
bool ReadGraphId(const Napi::CallbackInfo& info, const char* function, std::string& graphId) {
    // Works as the two-id reader above does, with the callers naming themselves for the log;
    // graphId is to be used only after true.
    std::string error;
    graphId = GetStringArgument(info, 0, error);
    if (!error.empty()) {
        NIVRA_LOG_ERROR("MediaSP::{}. {}", function, error);
        return false;
    }
    if (graphId.empty()) {
        NIVRA_LOG_ERROR("MediaSP::{}. Empty graph id", function);
        return false;
    }
    return true;
}

}  // namespace

Napi::Value CreateGraphNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        // Declared before the specs are converted. Its list is filed under the graph's id once the
        // graph exists; a refusal returns without filing anything.
        MadeFunctions made;
        std::string error;
        const auto refuse = [&] {
            NIVRA_LOG_ERROR("MediaSP::CreateGraph. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        };

        // Each object is checked before it is converted, since the converter works on what the
        // reader returned and both report through error.
        Napi::Object graphObject = GetObjectArgument(info, 0, error);
        if (!error.empty()) return refuse();
        auto graphSpec = ToGraphSpec(env, graphObject, error);
        if (!error.empty()) return refuse();

        Napi::Object frameObject = GetObjectArgument(info, 1, error);
        if (!error.empty()) return refuse();
        auto frameSpec = ToAudioFrameSpec(frameObject, error);
        if (!error.empty()) return refuse();

        Napi::Object sourceObject = GetObjectArgument(info, 2, error);
        if (!error.empty()) return refuse();
        auto sourceSpec = ToMediaSpec(sourceObject, error);
        if (!error.empty()) return refuse();

        Napi::Array processorArray = GetArrayArgument(info, 3, error);
        if (!error.empty()) return refuse();
        auto processorSpecs = ToProcessorSpecs(env, processorArray, error);
        if (!error.empty()) return refuse();

        // Read as a plain value because null is accepted here: the sink spec then stays an empty
        // pointer, and CreateGraph is called with it. A value that isn't null must pass both
        // AsObject and the conversion.
        Napi::Value sinkValue = GetValueArgument(info, 4, error);
        if (!error.empty()) return refuse();
        std::shared_ptr<MediaSpec> sinkSpec;
        if (!sinkValue.IsNull()) {
            Napi::Object sinkObject = AsObject(sinkValue, error);
            if (!error.empty()) return refuse();
            sinkSpec = ToMediaSpec(sinkObject, error);
            if (!error.empty()) return refuse();
        }

        // Runs only when all five arguments have been read, so a refused argument can't leave a
        // graph behind.
        const MediaSPErr created = CreateGraph(graphSpec, frameSpec, sourceSpec, processorSpecs, sinkSpec);
        if (created == MediaSPErr::NoError) {
            // The owner key is built from the graph's id. StartGraph and StopGraph switch the
            // running mark under this key, the two settings functions add to it, and DeleteGraph
            // removes it, so every change to a graph has to use the same id.
            EventLoopHolds::Add(EventLoopHolds::GraphOwner(graphSpec->id), made.Functions());
        }
        return CodeToJS(env, created);
    });
}

Napi::Value StartGraphNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        Napi::Object result = Napi::Object::New(env);
        // Each path answers an object with err and msg, where the other functions here answer a
        // bare number. A refused read gives err 8 with the reader's text in msg.
        const auto answer = [&](double code, const std::string& message) {
            result.Set("err", Napi::Number::New(env, code));
            result.Set("msg", Napi::String::New(env, message));
            return result;
        };
        std::string error;

        const std::string graphId = GetStringArgument(info, 0, error);
        if (!error.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StartGraph. {}", error);
            return answer(kInvalidArgument, error);
        }
        // The reader left error empty in this case, so it needs its own log line.
        if (graphId.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StartGraph. Empty graph id");
            return answer(kInvalidArgument, "");
        }
        const std::string streamId = GetStringArgument(info, 1, error);
        if (!error.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StartGraph. {}", error);
            return answer(kInvalidArgument, error);
        }
        if (streamId.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StartGraph. Empty stream id");
            return answer(kInvalidArgument, "");
        }

        // message is passed on whatever the code is, success included.
        auto [code, message] = StartGraph(graphId, streamId);
        // The mark is set after the facade has started the graph; a failed start leaves it as it
        // was.
        if (code == MediaSPErr::NoError) {
            EventLoopHolds::SetRunning(EventLoopHolds::GraphOwner(graphId), true);
        }
        return answer(static_cast<double>(code), message);
    });
}

Napi::Value StopGraphNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string graphId;
        // ReadGraphId has logged the reason, so only the code is left to answer.
        if (!ReadGraphId(info, "StopGraph", graphId)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        const MediaSPErr stopped = StopGraph(graphId);
        // Only the running mark is changed here; taking the graph's holds away is left to
        // DeleteGraph.
        if (stopped == MediaSPErr::NoError) {
            EventLoopHolds::SetRunning(EventLoopHolds::GraphOwner(graphId), false);
        }
        return CodeToJS(info.Env(), stopped);
    });
}

Napi::Value DeleteGraphNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string graphId;
        if (!ReadGraphId(info, "DeleteGraph", graphId)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        const MediaSPErr deleted = DeleteGraph(graphId);
        // The holds go only after the facade has deleted the graph. On another code they stay, as
        // the graph may still exist.
        if (deleted == MediaSPErr::NoError) {
            EventLoopHolds::Remove(EventLoopHolds::GraphOwner(graphId));
        }
        return CodeToJS(info.Env(), deleted);
    });
}

Napi::Value ChangeGraphSettingsNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        MadeFunctions made;
        std::string error;
        Napi::Object graphObject = GetObjectArgument(info, 0, error);
        std::shared_ptr<GraphSpec> graphSpec;
        // The conversion is skipped after a failed read, which leaves graphSpec null; the check
        // below returns before it is dereferenced.
        if (error.empty()) {
            graphSpec = ToGraphSpec(env, graphObject, error);
        }
        if (!error.empty()) {
            NIVRA_LOG_ERROR("MediaSP::ChangeGraphSettings. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        }
        // The spec itself carries the id of the graph to change; there is no separate id argument.
        const MediaSPErr changed = ChangeGraphSettings(graphSpec->id, graphSpec);
        if (changed == MediaSPErr::NoError) {
            EventLoopHolds::Add(EventLoopHolds::GraphOwner(graphSpec->id), made.Functions());
        }
        return CodeToJS(env, changed);
    });
}

Napi::Value ChangeProcessorSettingsNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        std::string graphId;
        std::string processorId;
        if (!ReadGraphAndProcessorIds(info, "ChangeProcessorSettings", graphId, processorId)) {
            return Napi::Number::New(env, kInvalidArgument);
        }
        // Needed from here on only, as reading the ids converts no settings; it has to come before
        // ToProcessorSettings.
        MadeFunctions made;
        std::string error;
        Napi::Object settingsObject = GetObjectArgument(info, 2, error);
        // Stays as constructed when the read fails, and the check below returns before it is used.
        ProcessorSettings settings;
        if (error.empty()) {
            settings = ToProcessorSettings(env, settingsObject, error);
        }
        if (!error.empty()) {
            NIVRA_LOG_ERROR("MediaSP::ChangeProcessorSettings. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        }
        const MediaSPErr changed = ChangeProcessorSettings(graphId, processorId, settings);
        if (changed == MediaSPErr::NoError) {
            // Filed under the graph and not the processor, so the one removal in DeleteGraph
            // covers these functions too.
            EventLoopHolds::Add(EventLoopHolds::GraphOwner(graphId), made.Functions());
        }
        return CodeToJS(env, changed);
    });
}

Napi::Value SuspendProcessorNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string graphId;
        std::string processorId;
        if (!ReadGraphAndProcessorIds(info, "SuspendProcessor", graphId, processorId)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        // Neither this nor ResumeProcessor touches EventLoopHolds, so the running mark set by
        // StartGraph is left as it is.
        return CodeToJS(info.Env(), SuspendProcessor(graphId, processorId));
    });
}

Napi::Value ResumeProcessorNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string graphId;
        std::string processorId;
        if (!ReadGraphAndProcessorIds(info, "ResumeProcessor", graphId, processorId)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        // Takes the same ids and checks as SuspendProcessor, so a refused id answers 8 without the
        // facade being called.
        return CodeToJS(info.Env(), ResumeProcessor(graphId, processorId));
    });
}

}  // namespace Nivra::MediaSP
