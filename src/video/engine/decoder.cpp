// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "video/engine/mpeg4_bframes.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace lumirack::engine {

namespace {

// A decoder that gives nothing but errors for this many calls in a row is given up on.
constexpr int kMaxErrorsInARow = 64;

// FFmpeg's own choice is a frame thread per core and one more. But the thread that
// feeds the decoder also turns every picture into the panel's pixels before it sends
// the next packet, and while it does, a frame thread with nothing to decode waits.
// One frame more in flight covers that: a long MPEG-4 or a 1080p H.264 scan takes
// about 5 % less time, at the cost of one more decoded picture in memory. (Slice
// threads take the same count.) On one core, FFmpeg decides.
int decodeThreads() {
    const int cores = av_cpu_count();
    return cores > 1 ? std::min(cores + 2, 16) : 0;
}

// Decoders whose frame threads make pictures that differ from run to run: VP3's
// (Theora's) gave a 4:4:4 screencast three different decodes in four runs, where one
// thread gives the same every time. One picture at a time, they are deterministic,
// and readers side by side then keep the cores busy instead.
bool unsteadyInFrameThreads(AVCodecID id) {
    return id == AV_CODEC_ID_THEORA || id == AV_CODEC_ID_VP3 || id == AV_CODEC_ID_VP4;
}

}  // namespace

Decoder::Decoder(MediaFile& file, bool countRanks, bool unpack, int threads) : file_(file) {
    const AVStream* stream = file.stream();
    const AVCodecParameters* par = stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        failDevice(std::string("No decoder is available for this video (codec ") +
                   avcodec_get_name(par->codec_id) + ").");
    }
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_ || !read_ || avcodec_parameters_to_context(context_.get(), par) < 0) {
        failDevice("Out of memory while opening the video.");
    }
    context_->pkt_timebase = stream->time_base;
    const bool oneThread = unsteadyInFrameThreads(par->codec_id);
    context_->thread_count = oneThread ? 1 : threads > 0 ? threads : decodeThreads();
    context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (countRanks) {
        context_->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    }
    context_->opaque = this;
    context_->get_buffer2 = countedBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // Else the frame threads hand every buffer to the thread that feeds them and
    // wait for it: a scan of every frame took a third longer. The count is atomic
    // and FFmpeg's own buffers may be had from any thread.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context_->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    if (unpack) {
        unpacker_ = makeBFrameUnpacker(par);
    }
    // Told before the decoder's threads start, which read it.
    clearBuffers_ = oneThread || !(codec->capabilities & AV_CODEC_CAP_FRAME_THREADS);
    if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
        failDevice(std::string("The video's decoder (") + codec->name + ") cannot be started.");
    }
}

bool Decoder::frameThreaded() const {
    return context_->active_thread_type & FF_THREAD_FRAME;
}

int Decoder::countedBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    // Called by one frame thread at a time, but not always the same one.
    static_cast<Decoder*>(context->opaque)->made_.fetch_add(1, std::memory_order_relaxed);
    const int got = avcodec_default_get_buffer2(context, frame, flags);
    // A damaged picture decoded only in part keeps what its buffer held, which
    // depends on every picture decoded before: readers of stretches side by side
    // would each show it with other leftovers than one reader does. Cleared, the
    // part is the same for all (black), at about 1 % of an MJPEG decode. Frame
    // threads make damaged pictures come out differently from run to run anyway.
    if (got >= 0 && static_cast<Decoder*>(context->opaque)->clearBuffers_) {
        for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i) {
            std::memset(frame->buf[i]->data, 0, frame->buf[i]->size);
        }
    }
    return got;
}

DecodeIndex Decoder::tagOf(const AVFrame* frame) {
    const int64_t tag = frame->pts;
    return tag >= 0 && tag < kMaxFrames ? DecodeIndex(int32_t(tag)) : DecodeIndex();
}

av::PacketPtr Decoder::spare() {
    if (spares_.empty()) {
        return av::makePacket();
    }
    av::PacketPtr p = std::move(spares_.back());
    spares_.pop_back();
    return p;
}

void Decoder::recycle(av::PacketPtr packet) {
    av_packet_unref(packet.get());
    spares_.push_back(std::move(packet));
}

void Decoder::flush() {
    if (unpacker_) {
        av_bsf_flush(unpacker_.get());
    }
    avcodec_flush_buffers(context_.get());
    while (!pending_.empty()) {
        recycle(std::move(pending_.front()));
        pending_.pop_front();
    }
    end_ = End::Reading;
}

namespace {

// The last packet at or before `i` whose byte position the index knows; invalid
// when there is none.
DecodeIndex positionedAtOrBefore(const FrameIndex& index, DecodeIndex i) {
    for (int32_t k = i.value; k >= 0; --k) {
        if (index.packet(DecodeIndex(k)).pos >= 0) {
            return DecodeIndex(k);
        }
    }
    return {};
}

}  // namespace

bool Decoder::seekFor(const FrameIndex& index, DecodeIndex at, DecodeIndex& landmark) {
    if (!index.timesMayJump()) {
        // The container's own index finds the packet by its times.
        landmark = at;
        return file_.seekBefore(index.packet(at), at.value == 0);
    }
    // Without an index, a seek by time searches the file for a time, which may
    // lie in another part of it. A seek by byte position lands where it is told;
    // the first picture read then is a piece of one (the rest of the picture the
    // landing cut). So the seek goes to the positioned packet before the last one
    // at or before the wanted packet: that one is read whole, and names those
    // after it. Failing one, from the start of the file.
    landmark = positionedAtOrBefore(index, at);
    const DecodeIndex from = landmark.value > 0
                                 ? positionedAtOrBefore(index, DecodeIndex(landmark.value - 1))
                                 : DecodeIndex();
    IndexedPacket where;
    where.pos = from.valid() ? index.packet(from).pos : 0;
    return file_.seekBefore(where, false) || file_.seekBefore(index.packet(at), at.value == 0);
}

bool Decoder::restartAt(const FrameIndex& index, DecodeIndex at) {
    if (!learnedStart_ && at.value > 0) {
        // Some decoders learn from the stream's first picture what holds for the
        // whole stream: H.264's and MPEG-4's the encoder's name and version, from a
        // message only that picture carries, and work around that encoder's bugs
        // from then on (x264's old 4:4:4 pictures come out grey and green without).
        // A decoder that began at a later keyframe, a reader's or one made anew,
        // would decode every picture as another encoder's: it reads the start first.
        learnedStart_ = true;
        av::FramePtr first = av::makeFrame();
        if (first && restartAt(index, DecodeIndex(0))) {
            receive(first.get());
        }
    }
    learnedStart_ = true;
    DecodeIndex landmark;
    const bool moved = seekFor(index, at, landmark);
    flush();
    if (!moved) {
        return false;
    }
    const bool jumps = index.timesMayJump();
    // The packet before the one read, once one is named; reading from the start of
    // the file, the first one read is the first.
    DecodeIndex last = jumps && !landmark.valid() ? DecodeIndex(-1) : DecodeIndex();
    bool named = jumps && !landmark.valid();
    const int64_t landmarkPos = landmark.valid() ? index.packet(landmark).pos : -1;
    // Skip what lies before the wanted packet; a landing after it is a miss.
    bool found = false;
    while (!found && file_.readVideoPacket(read_.get())) {
        if (read_->size > 0) {
            // In a stream whose times may jump, a packet is named by its position
            // where it has one, and then only when it is whole (the piece a seek
            // lands in has the position of the packet after it); else it is the
            // one after the packet before it. Elsewhere by position, else by time.
            DecodeIndex got;
            if (!jumps) {
                got = index.find(read_->pos, read_->dts, read_->pts, read_->size);
            } else if (read_->pos >= 0) {
                got = index.find(read_->pos, kNoTime, kNoTime);
                if (got.valid() && index.packet(got).size != read_->size) {
                    got = {};
                }
            } else if (named) {
                got = DecodeIndex(last.value + 1);
            }
            if (!got.valid() && jumps && !named && (read_->pos < 0 || read_->pos <= landmarkPos)) {
                // Not yet where a packet can be named: read on.
                av_packet_unref(read_.get());
                continue;
            }
            if (!got.valid() || got > at) {
                av_packet_unref(read_.get());
                break;
            }
            last = got;
            named = true;
            if (got == at) {
                feed(read_.get(), at);
                found = true;
            }
        }
        av_packet_unref(read_.get());
    }
    return found;
}

void Decoder::feed(AVPacket* packet, DecodeIndex index) {
    packet->pts = index.value;
    nextPacket_ = index.next();
    if (!unpacker_) {
        av::PacketPtr held = spare();
        if (!held) {
            return;  // without memory for it the picture is lost, as a damaged one is
        }
        // The reader's packets own their bytes, and the caller is done with this one:
        // it is taken over rather than referenced once more, which every packet of a
        // scan would pay for on the thread that feeds the decoder.
        if (packet->buf) {
            av_packet_move_ref(held.get(), packet);
        } else if (av_packet_ref(held.get(), packet) < 0) {
            recycle(std::move(held));
            return;
        }
        pending_.push_back(std::move(held));
        return;
    }
    if (av_bsf_send_packet(unpacker_.get(), packet) == 0) {
        takeUnpacked();
    }  // else damaged: passed over
}

void Decoder::takeUnpacked() {
    for (;;) {
        av::PacketPtr out = spare();
        if (!out || av_bsf_receive_packet(unpacker_.get(), out.get()) < 0) {
            if (out) {
                recycle(std::move(out));
            }
            return;  // EAGAIN: it wants the next packet; EOF: all out; else damaged
        }
        pending_.push_back(std::move(out));
    }
}

void Decoder::endOfStream() {
    if (unpacker_ && av_bsf_send_packet(unpacker_.get(), nullptr) == 0) {
        takeUnpacked();
    }
    end_ = End::Pending;
}

void Decoder::skipBefore(const FrameIndex* index, DisplayRank target) {
    skipIndex_ = index;
    skipTarget_ = target;
}

bool Decoder::sendPending() {
    while (!pending_.empty()) {
        // The decoder reads the level as each packet goes in (every frame thread
        // takes it with its packet), so it is set for each one.
        AVDiscard level = AVDISCARD_DEFAULT;
        if (skipIndex_) {
            const int64_t tag = pending_.front()->pts;
            if (tag >= 0 && tag < skipIndex_->pictures() &&
                skipIndex_->rankOf(DecodeIndex(int32_t(tag))) < skipTarget_) {
                level = AVDISCARD_NONREF;
            }
        }
        context_->skip_frame = level;
        const int err = avcodec_send_packet(context_.get(), pending_.front().get());
        if (err == AVERROR(EAGAIN)) {
            return false;
        }
        // Sent, or refused as damaged: either way it is done with.
        recycle(std::move(pending_.front()));
        pending_.pop_front();
    }
    if (end_ == End::Pending) {
        const int err = avcodec_send_packet(context_.get(), nullptr);
        if (err == AVERROR(EAGAIN)) {
            return false;
        }
        end_ = End::Sent;
    }
    return true;
}

bool Decoder::receive(AVFrame* frame) {
    for (int errors = 0; end_ != End::Drained;) {
        const int got = avcodec_receive_frame(context_.get(), frame);
        if (got == 0) {
            return true;
        }
        if (got == AVERROR_EOF) {
            end_ = End::Drained;
            break;
        }
        if (got != AVERROR(EAGAIN)) {
            // A damaged picture: the decoder goes on with the next one.
            if (++errors > kMaxErrorsInARow) {
                end_ = End::Drained;
            }
            continue;
        }
        // The decoder wants more: what waits, else the next packet of our stream.
        if (!pending_.empty() || end_ == End::Pending) {
            if (!sendPending() && ++errors > kMaxErrorsInARow) {
                end_ = End::Drained;  // neither takes nor gives: give up
            }
            continue;
        }
        if (end_ == End::Sent) {
            end_ = End::Drained;
            break;
        }
        bool fed = false;
        while (!fed) {
            if ((endAfter_.valid() && nextPacket_ > endAfter_) ||
                !file_.readVideoPacket(read_.get())) {
                endOfStream();
                break;
            }
            if (read_->size > 0) {
                feed(read_.get(), nextPacket_);
                fed = true;
            }
            av_packet_unref(read_.get());
        }
    }
    return false;
}

}  // namespace lumirack::engine
