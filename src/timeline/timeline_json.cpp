/*
 * Writes a plan and its timeline as one JSON object, in a single pass over a JsonWriter that is
 * also handed to a small helper for sample positions. Most values come from the Timeline; the plan
 * supplies the two totals in milliseconds, which the Timeline does not carry. Keys and values are
 * separate calls, so a new field needs both, in that order and inside the right object.
 */
#include "timeline/timeline_json.h"

#include "base/json_writer.h"

namespace kestrova::timeline {

namespace {

// "<name>Seconds" and "<name>Sample" of one position.
void position(JsonWriter& json, const std::string& name, uint64_t sample) {
  // The sample count is exact, the seconds a double derived from it: name "start" with sample
  // 44100 gives startSeconds 2 and startSample 44100.
  json.key(name + "Seconds");
  json.value(secondsOf(sample));
  json.key(name + "Sample");
  json.value(sample);
}

}  // namespace

std::string timelineJson(const SoundtrackPlan& plan, const Timeline& t, const std::string& output) {
  JsonWriter json;
  json.beginObject();
  json.key("output");  // null when the plan was made without a soundtrack's name
  if (output.empty())
    json.null();
  else
    json.value(output);
  json.key("sampleRate");
  json.value(static_cast<uint64_t>(kBaseRate));
  json.key("lengthSeconds");
  json.value(secondsOf(t.totalSamples));
  json.key("lengthSamples");
  json.value(t.totalSamples);
  json.key("commentTotalMs");
  json.value(plan.commentTotalMs);
  json.key("musicTotalMs");
  json.value(plan.musicTotalMs);
  json.key("commentLevel");
  json.value(t.commentLevel);
  json.key("musicLevel");
  json.value(t.musicLevel);
  json.key("slopeTenths");
  json.value(t.slopeTenths);
  json.key("rampSamples");
  json.value(t.rampSamples);

  json.key("windows");
  json.beginArray();
  for (const Window& w : t.windows) {
    json.beginObject();
    json.key("index");
    json.value(static_cast<uint64_t>(w.index));
    json.key("name");
    json.value(w.name);
    json.key("silent");
    json.value(w.silent);
    json.key("tenths");
    json.value(w.tenths);
    position(json, "start", w.start);
    position(json, "speechEnd", w.speechEnd);
    position(json, "end", w.end);
    json.endObject();
  }
  json.endArray();

  json.key("pieces");
  json.beginArray();
  for (const Piece& p : t.pieces) {
    json.beginObject();
    json.key("index");
    json.value(static_cast<uint64_t>(p.index));
    json.key("name");
    json.value(p.name);
    json.key("amplification");
    json.value(p.amplification);
    position(json, "start", p.start);
    position(json, "end", p.end);
    json.key("heard");
    json.value(p.heard);
    json.endObject();
  }
  json.endArray();

  json.key("envelope");
  json.beginArray();
  // The corners keep the envelope's order, which matters where two share a sample: the first gain
  // ends one line, the second starts the next.
  for (const EnvelopePoint& e : t.envelope) {
    json.beginObject();
    position(json, "at", e.sample);
    json.key("gain");
    json.value(e.gain);
    json.endObject();
  }
  json.endArray();

  json.key("musicRunOut");
  // The key is written either way, and musicRunOutSample is read under the flag alone.
  if (t.musicRunsOut) {
    json.beginObject();
    position(json, "at", t.musicRunOutSample);
    json.endObject();
  } else {
    json.null();
  }
  json.endObject();
  return json.text();
}

}  // namespace kestrova::timeline
