// The SSI reassembly against its floor: a 64 KB frame fed one byte at a time, against the same
// bytes appended one at a time plus one check-byte pass and one JSON parse; and the same feed
// against four 16 KB frames, whose ratio stays near 1 while the reassembly is linear. 1 MB of
// start markers that each claim 64 KB, against 1 MB of good frames, both in 4 KB reads. The bank
// stream reader: a 61 KB object fed one byte per read, against the same bytes in 1 KB reads.
#include "services/terminals/terminal_stream_reader.h"
#include "services/terminals/ssi_protocol.h"
#include "support/collector.h"
#include "support/rows.h"
#include "support/program_end.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <malloc.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quenla;

// One frame whose payload is `size` bytes of JSON.
QByteArray frameOf(qsizetype size) {
    const OrderedJson message = OrderedJson::object({{"a", QString(size - 8, 'x')}});
    return ssiFrame(message);
}

const QByteArray& frame64k() {
    static const QByteArray frame = frameOf(65535);
    return frame;
}

const QByteArray& frame16k() {
    static const QByteArray frame = frameOf(16383);
    return frame;
}

void feedByteByByte(benchmark::State& state, const QByteArray& stream) {
    for (auto _ : state) {
        SsiFrameReader reader;
        qsizetype objects = 0;
        for (const char byte : stream) objects += reader.add(QByteArrayView(&byte, 1)).size();
        if (objects != 1) state.SkipWithError("frame lost");
        benchmark::DoNotOptimize(objects);
    }
}

void reassembly64kTill(benchmark::State& state) { feedByteByByte(state, frame64k()); }

void reassembly16kTimesFour(benchmark::State& state) {
    for (auto _ : state) {
        qsizetype objects = 0;
        for (int i = 0; i < 4; ++i) {
            SsiFrameReader reader;
            for (const char byte : frame16k()) objects += reader.add(QByteArrayView(&byte, 1)).size();
        }
        if (objects != 4) state.SkipWithError("frame lost");
        benchmark::DoNotOptimize(objects);
    }
}

// Floor: the bytes appended one at a time, one XOR over the payload and one parse.
void reassembly64kFloor(benchmark::State& state) {
    const QByteArray& stream = frame64k();
    for (auto _ : state) {
        QByteArray buffer;
        for (const char byte : stream) buffer.append(byte);
        const QByteArrayView payload(buffer.constData() + 5, buffer.size() - 6);
        benchmark::DoNotOptimize(ssiLrc(payload));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(payload.toByteArray()).object().size());
    }
}

constexpr qsizetype kMegabyte = 1 << 20;

// A hostile peer's megabyte: start markers 5 bytes apart, each claiming a 64 KB payload, then a
// frame's length of plain bytes that lets every claim fail.
const QByteArray& startMarkers1m() {
    static const QByteArray stream = [] {
        QByteArray bytes;
        while (bytes.size() < kMegabyte) bytes += QByteArray::fromHex("026601FFFF");
        return bytes + QByteArray(kSsiMaxPayload + 6, 'x');
    }();
    return stream;
}

const QByteArray& goodFrames1m() {
    static const QByteArray stream = [] {
        const QByteArray one = ssiFrame(OrderedJson::object({{"method", "GetStatus"}, {"params", OrderedJson::object({{"status", "S00"}})}}));
        QByteArray bytes;
        while (bytes.size() < kMegabyte + kSsiMaxPayload + 6) bytes += one;
        return bytes;
    }();
    return stream;
}

qsizetype feedIn4kReads(const QByteArray& stream) {
    SsiFrameReader reader;
    qsizetype objects = 0;
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        objects += reader.add(QByteArrayView(stream).sliced(at, std::min<qsizetype>(4096, stream.size() - at))).size();
    return objects;
}

void startMarkersTill(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(feedIn4kReads(startMarkers1m()));
}

void goodFramesFloor(benchmark::State& state) {
    for (auto _ : state) {
        const qsizetype objects = feedIn4kReads(goodFrames1m());
        if (objects == 0) state.SkipWithError("frames lost");
        benchmark::DoNotOptimize(objects);
    }
}

// One bank terminal object of about `kilobytes` KB and its NUL end.
QByteArray bankObject(qsizetype kilobytes) {
    QByteArray bytes = R"({"method":"Purchase","params":{"note":")" + QByteArray(kilobytes * 1024 - 48, 'x') + R"("}})";
    bytes.append('\0');
    return bytes;
}

const QByteArray& bankObject61k() {
    static const QByteArray object = bankObject(61);
    return object;
}

qsizetype feedBankOnce(const QByteArray& stream, qsizetype readSize) {
    TerminalStreamReader reader;
    qsizetype objects = 0;
    for (qsizetype at = 0; at < stream.size(); at += readSize)
        objects += reader.add(QByteArrayView(stream).sliced(at, std::min(readSize, stream.size() - at))).size();
    return objects;
}

void feedBank(benchmark::State& state, qsizetype readSize) {
    for (auto _ : state) {
        const qsizetype objects = feedBankOnce(bankObject61k(), readSize);
        if (objects != 1) state.SkipWithError("object lost");
        benchmark::DoNotOptimize(objects);
    }
}

void bank61kByteByByte(benchmark::State& state) { feedBank(state, 1); }
void bank61kIn1kReads(benchmark::State& state) { feedBank(state, 1024); }

void bank15kTimesFour(benchmark::State& state) {
    static const QByteArray object = bankObject(61 / 4);
    for (auto _ : state) {
        qsizetype objects = 0;
        for (int i = 0; i < 4; ++i) objects += feedBankOnce(object, 1);
        if (objects != 4) state.SkipWithError("object lost");
        benchmark::DoNotOptimize(objects);
    }
}

// Floor: the bytes appended one at a time, one UTF-8 check and one parse.
void bank61kFloor(benchmark::State& state) {
    const QByteArray& stream = bankObject61k();
    for (auto _ : state) {
        QByteArray buffer;
        for (const char byte : stream) buffer.append(byte);
        const QByteArrayView object(buffer.constData(), buffer.size() - 1);
        benchmark::DoNotOptimize(QString::fromUtf8(object).size());
        benchmark::DoNotOptimize(QJsonDocument::fromJson(object.toByteArray()).object().size());
    }
}

using quenla::bench::Collector;

struct Pair {
    const char* figure;
    const char* till;
    void (*tillFunction)(benchmark::State&);
    const char* floor;
    void (*floorFunction)(benchmark::State&);
};

const Pair kPairs[] = {
    {"SSI 64 KB frame fed byte by byte", "ssi_64k_till", reassembly64kTill, "ssi_64k_floor", reassembly64kFloor},
    {"SSI 64 KB byte by byte (floor: 4 x 16 KB)", "ssi_64k_linear", reassembly64kTill, "ssi_16k_times_4",
     reassembly16kTimesFour},
    {"SSI 1 MB of start markers claiming 64 KB each (floor: 1 MB of good frames)", "ssi_markers_1m", startMarkersTill,
     "ssi_good_frames_1m", goodFramesFloor},
    {"Bank 61 KB object fed byte by byte", "bank_61k_till", bank61kByteByByte, "bank_61k_floor", bank61kFloor},
    {"Bank 61 KB byte by byte (floor: 4 x 15 KB)", "bank_61k_linear", bank61kByteByByte, "bank_15k_times_4",
     bank15kTimesFour},
    {"Bank 61 KB byte by byte (floor: 1 KB reads)", "bank_61k_bytes", bank61kByteByByte, "bank_61k_1k_reads",
     bank61kIn1kReads},
};

}  // namespace

int main(int argc, char* argv[]) {
    // Freed buffers stay in the heap, as in a till that has run a while: each round then times
    // the readers, not the kernel handing the same pages back.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QCoreApplication application(argc, argv);
    const bool quick = bench::initializeBenchmarks(argc, argv);
    for (const Pair& pair : kPairs) {
        for (const auto& [name, function] :
             {std::pair{pair.till, pair.tillFunction}, std::pair{pair.floor, pair.floorFunction}}) {
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
            registered->Unit(benchmark::kMicrosecond)->UseRealTime();
            if (quick) registered->Iterations(1);
            else registered->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (collector.failed) return 1;
    for (const Pair& pair : kPairs) {
        const auto own = collector.times.find(pair.till);
        const auto floor = collector.times.find(pair.floor);
        if (own == collector.times.end() || floor == collector.times.end()) return 1;
        quenla::bench::printRow(pair.figure, own->second, floor->second, "us");
    }
    return quenla::bench::endProgram("bench_terminals", 0);
}
