# Mends the pinned llama.cpp source in SOURCE_DIR: where its Vulkan backend does not build with Debian
# 12's glslc and Vulkan headers (1.3.239); then two faults of its build for every processor; and, at the
# end, two faults of its server that kept its slot busy long after a client gave up on a request. The
# compiler has no cooperative-matrix extension: the Intel Xe flash-attention decode shaders need it but,
# unlike every other such shader, are built and used without asking whether the compiler has it;
# guarded, they are left out as the others are, and those devices take the general path. The headers
# predate VK_EXT_layer_settings, which only turns on the validation layer's best-practice checks for
# debugging; without it the instance is made without them. Run with cmake -P; running it again changes
# nothing.
set(guard "GGML_VULKAN_COOPMAT_GLSLC_SUPPORT")

# Replaces old with new in file; further arguments are what earlier versions of this file put in old's
# place, replaced by new as well, so that a source tree they mended is mended again.
function(mend file old new)
  set(path "${SOURCE_DIR}/${file}")
  file(READ "${path}" text)
  string(FIND "${text}" "${new}" done)
  if(NOT done EQUAL -1)
    return()
  endif()
  foreach(candidate IN ITEMS "${old}" ${ARGN})
    string(FIND "${text}" "${candidate}" at)
    if(NOT at EQUAL -1)
      string(REPLACE "${candidate}" "${new}" text "${text}")
      file(WRITE "${path}" "${text}")
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${file} does not hold the text to mend; is it the pinned release?")
endfunction()

set(shaders [[
    string_to_spv("fa_decode_ph1", "flash_attn_decode_phase_1.comp", {}, true, true, false, false);
    string_to_spv("fa_decode_ph2", "flash_attn_decode_phase_2.comp", {}, true, true, false, false);
]])
mend(ggml/src/ggml-vulkan/vulkan-shaders/vulkan-shaders-gen.cpp "${shaders}" "#if defined(${guard})\n${shaders}#endif\n")

set(pipelines_start [[
    if (device->vendor_id == VK_VENDOR_ID_INTEL && (device->architecture == INTEL_XE2 || (device->architecture == INTEL_XE1 && device->coopmat_support && device->uma))) {
        auto upper_power_of_2 = [&](uint32_t in) {
]])
mend(ggml/src/ggml-vulkan/ggml-vulkan.cpp "${pipelines_start}" "#if defined(${guard})\n${pipelines_start}")
set(pipelines_end [[
    }

    for (auto &it : device->pipeline_fa_mask_opt) {
]])
mend(ggml/src/ggml-vulkan/ggml-vulkan.cpp "${pipelines_end}" "    }\n#endif\n\n    for (auto &it : device->pipeline_fa_mask_opt) {\n")

set(platform [[
    bool xe_fa_supported_platform =
        (ctx->device.get()->architecture == INTEL_XE2 && ctx->device.get()->properties.deviceID != 0xFD80 && ctx->device.get()->properties.deviceID != 0xFD81) ||
        (ctx->device.get()->architecture == INTEL_XE1 && ctx->device.get()->coopmat_support && ctx->device.get()->uma);
]])
mend(ggml/src/ggml-vulkan/ggml-vulkan.cpp "${platform}"
     "#if defined(${guard})\n${platform}#else\n    bool xe_fa_supported_platform = false;\n#endif\n")

set(instance [[
    VkBool32 enable_best_practice = layer_settings;
    std::vector<vk::LayerSettingEXT> settings = {
        {
            "VK_LAYER_KHRONOS_validation",
            "validate_best_practices",
            vk::LayerSettingTypeEXT::eBool32,
            1,
            &enable_best_practice
        },
    };
    vk::LayerSettingsCreateInfoEXT layer_setting_info(settings);
    vk::InstanceCreateInfo instance_create_info(vk::InstanceCreateFlags{}, &app_info, layers, extensions, &layer_setting_info);
]])
mend(ggml/src/ggml-vulkan/ggml-vulkan.cpp "${instance}" "#if defined(VK_EXT_layer_settings)\n${instance}#else\n\
    vk::InstanceCreateInfo instance_create_info(vk::InstanceCreateFlags{}, &app_info, layers, extensions);\n#endif\n")

# No sapphirerapids CPU variant. As GCC 12 builds its AMX matrix kernels, they load an empty tile
# configuration, so the first tile instruction faults, even on the main thread alone with the AMX
# permission granted; the loader would pick that variant on exactly the processors that have AMX.
# Without it they get zen4, the same instruction set less AMX, and every other variant stays. (That
# the kernels ask for the AMX permission on one thread only is a separate fault of the pinned source.)
set(amx_variant [[
        if (NOT MSVC)
            # MSVC doesn't support AMX
            ggml_add_cpu_backend_variant(sapphirerapids SSE42 AVX F16C FMA AVX2 BMI2 AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16 AMX_TILE AMX_INT8)
        endif()
]])
mend(ggml/src/CMakeLists.txt "${amx_variant}"
     "        # No AMX variant: built by GCC 12, its kernels fault on their first tile instruction.\n"
     "        # No AMX variant: its kernels fault on threads without the AMX permission.\n")

# One glslc at a time per shader generator: the build runs as many generators as it has jobs, so the
# jobs setting bounds the compilers too (left alone, each generator starts up to 16).
mend(ggml/src/ggml-vulkan/vulkan-shaders/vulkan-shaders-gen.cpp
     "    uint32_t N = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));"
     "    uint32_t N = 1;  // the build's jobs bound the generators, and so the compilers")

# The one-second poll of a request's connection waits for a second without a result, counted afresh
# whenever a result of any other request wakes it: a client asking for the slots' state every few
# milliseconds kept a closed connection from ever being noticed. The second is now counted from the
# start of the wait.
set(results_wait_start [[
server_task_result_ptr server_response::recv_with_timeout(const std::unordered_set<int> & id_tasks, int timeout) {
]])
mend(tools/server/server-queue.cpp "${results_wait_start}" "${results_wait_start}\
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
")
mend(tools/server/server-queue.cpp
     "        std::cv_status cr_res = condition_results.wait_for(lock, std::chrono::seconds(timeout));"
     "        std::cv_status cr_res = condition_results.wait_until(lock, deadline);")

# A request its client gave up on frees the server's slot at once. The server notices the closed
# connection within its one-second poll and cancels the task, but a decode takes tasks only to read
# state, so the cancel used to wait for the whole prompt batch: beside other work, seconds during
# which the next request found the only slot busy. Now a cancel of every slot in the running decode
# makes it stop at its next graph node (the runtime's abort callback, which only the processor backend
# heeds; on others the step runs to its end), the slots drop what the decode left in memory, and the
# batch ends as after a failed decode.
set(decode_state [[
    common_speculative_ptr spec;
]])
mend(tools/server/server-context.cpp "${decode_state}" "${decode_state}
    // While a decode runs: the tasks cancelled meanwhile, and whether those are every slot's in it.
    bool decoding = false;
    std::vector<int> cancelled_in_decode;
    std::atomic<bool> abort_decode{false};
")
set(context_made [[
        if (ctx_tgt == nullptr) {
            SRV_ERR("failed to create_context with model '%s'\n", params_base.model.path.c_str());
            return false;
        }
]])
mend(tools/server/server-context.cpp "${context_made}" "${context_made}
        llama_set_abort_callback(ctx_tgt, [](void * abort) {
            return static_cast<std::atomic<bool> *>(abort)->load();
        }, &abort_decode);
")
set(decline [[
        // while yielding, an encode / decode is running and only reading the server state is safe
        if (is_yielding && task.type != SERVER_TASK_TYPE_METRICS && task.type != SERVER_TASK_TYPE_SLOT_GET) {
]])
mend(tools/server/server-context.cpp "${decline}" "\
        if (is_yielding && decoding && task.type == SERVER_TASK_TYPE_CANCEL) {
            cancelled_in_decode.push_back(task.id_target);
            bool every_slot = true;
            for (const auto & slot : slots) {
                if (slot.is_processing() && std::find(cancelled_in_decode.begin(), cancelled_in_decode.end(),
                                                      slot.task->id) == cancelled_in_decode.end()) {
                    every_slot = false;
                }
            }
            abort_decode = every_slot;
        }
${decline}")
set(decode_call [[
        queue_tasks.yield_to_queue([&]() {
            ret = llama_decode(ctx_tgt, batch_view);
            if (ret == 0 && has_output) {
                llama_synchronize(ctx_tgt);
            }
        });
]])
mend(tools/server/server-context.cpp "${decode_call}" "\
        decoding = true;
${decode_call}        decoding = false;
        const bool cancelled = ret == 2 && abort_decode;
        cancelled_in_decode.clear();
        abort_decode = false;
        if (cancelled) {
            for (auto & slot : slots) {
                if (slot.is_processing()) {
                    slot.prompt_clear();
                    slot.release();
                }
            }
            throw std::runtime_error(\"every slot of the decode was cancelled\");
        }
")
